// The least a program can do: start and exit. bench/run times primes
// against it.
int main() { return 0; }

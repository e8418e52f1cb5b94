// primes: write the fifty primes from 3 to 233, one per line.

#include <cerrno>
#include <cstdio>
#include <cstring>

int main()
{
	int count, i, j = 3, flag = 0;

	for (count = 0; count < 50; j++, flag = 0) {
		// Plain trial division by every i below j; stop at the first hit.
		for (i = 2; i < j; i++) {
			if (j % i == 0) {
				flag = 1;
				break;
			}
		}
		if (flag == 0) {
			std::printf("%d\n", j);
			count++;
		}
	}

	// A write that failed must not pass for success. The stream remembers
	// any earlier failure; errno is cleared so that a stale value (such as
	// the ENOTTY left by the buffering probe) is never shown as the reason.
	errno = 0;
	if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
		if (errno != 0)
			std::fprintf(stderr, "primes: write error: %s\n", std::strerror(errno));
		else
			std::fputs("primes: write error\n", stderr);
		return 1;
	}
	return 0;
}

// primes: write the fifty primes from 3 to 233, one per line.

#include <errno.h>
#include <stdio.h>
#include <string.h>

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
			printf("%d\n", j);
			count++;
		}
	}

	// A write that failed must not pass for success, nor one that fails
	// only when the descriptor is closed. The stream remembers an earlier
	// failure; errno is left alone because on a terminal each line has
	// already been written, and the failed write's errno is then the only
	// record of the reason. A final flush or close that fails sets its own.
	if (fflush(stdout) != 0 || ferror(stdout) != 0 || fclose(stdout) != 0) {
		if (errno != 0)
			fprintf(stderr, "primes: write error: %s\n", strerror(errno));
		else
			fputs("primes: write error\n", stderr);
		return 1;
	}
	return 0;
}

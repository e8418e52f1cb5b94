// Runs the built primes as a separate process, the way a shell would, and
// checks the three things it has to offer: its output bytes, its standard
// error and how it ended.
//
// usage: cli_test PRIMES EXPECTED [CASE]
// With CASE, runs that case alone; without, runs every case.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

enum Input { in_null, in_closed, in_data };
enum Environment { env_inherit, env_empty, env_noisy };
enum Output { out_file, out_full, out_closed, out_broken_pipe };
enum Outcome { listing, write_error, killed_by_sigpipe };

struct Case {
	const char *name;
	std::vector<const char *> args;
	Input in;
	Environment env;
	Output out;
	bool ignore_sigpipe;
	Outcome want;
	int err; // errno named by the diagnostic, for write_error
};

// Whatever the program is given, the listing must not change; whatever
// keeps it from writing must turn into a diagnostic and status 1, except a
// reader that went away while SIGPIPE is at its default, which ends it
// quietly as it does any filter.
const Case cases[] = {
    {"listing", {}, in_null, env_inherit, out_file, false, listing, 0},
    {"arguments",
     {"-h", "--help", "--version", "-n", "10", "", "-", "--"},
     in_null,
     env_inherit,
     out_file,
     false,
     listing,
     0},
    {"stdin-closed", {}, in_closed, env_inherit, out_file, false, listing, 0},
    {"stdin-data", {}, in_data, env_inherit, out_file, false, listing, 0},
    {"env-empty", {}, in_null, env_empty, out_file, false, listing, 0},
    {"env-noisy", {}, in_null, env_noisy, out_file, false, listing, 0},
    {"dev-full", {}, in_null, env_inherit, out_full, false, write_error, ENOSPC},
    {"stdout-closed", {}, in_null, env_inherit, out_closed, false, write_error, EBADF},
    {"broken-pipe-ignored", {}, in_null, env_inherit, out_broken_pipe, true, write_error, EPIPE},
    {"broken-pipe-default", {}, in_null, env_inherit, out_broken_pipe, false, killed_by_sigpipe, 0},
};

const char *const noisy_env[] = {
    "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "POSIXLY_CORRECT=1",
    "COLUMNS=3",          "TERM=dumb",        "PRIMES=7",
    "IFS=1",              nullptr,
};

bool read_all(std::FILE *f, std::string &into)
{
	into.clear();
	std::rewind(f);
	char buf[4096];
	std::size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
		into.append(buf, n);
	return std::ferror(f) == 0;
}

bool read_file(const char *path, std::string &into)
{
	std::FILE *f = std::fopen(path, "rb");
	if (f == nullptr)
		return false;
	bool ok = read_all(f, into);
	std::fclose(f);
	return ok;
}

// Shows a captured stream so that a failure can be read at a glance.
std::string shown(const std::string &s)
{
	if (s.empty())
		return "(nothing)";
	std::string r = "\"";
	for (char c : s)
		r += c == '\n' ? std::string("\\n") : std::string(1, c);
	return r + "\"";
}

int fail(const Case &c, const std::string &what)
{
	std::printf("FAIL %s: %s\n", c.name, what.c_str());
	return 1;
}

// Runs one case; returns the number of failed checks (0 when it passed).
int run(const char *prog, const std::string &expected, const Case &c)
{
	std::FILE *out = std::tmpfile();
	std::FILE *err = std::tmpfile();
	std::FILE *data = std::tmpfile();
	if (out == nullptr || err == nullptr || data == nullptr)
		return fail(c, std::string("tmpfile: ") + std::strerror(errno));
	std::fputs("2\n4\n9\n1000\nquit\n", data);
	std::fflush(data);
	std::rewind(data);

	int in_fd = -1;
	if (c.in == in_null)
		in_fd = open("/dev/null", O_RDONLY);
	else if (c.in == in_data)
		in_fd = fileno(data);

	int out_fd = -1;
	int pipe_fds[2];
	if (c.out == out_file) {
		out_fd = fileno(out);
	} else if (c.out == out_full) {
		out_fd = open("/dev/full", O_WRONLY);
	} else if (c.out == out_broken_pipe) {
		if (pipe(pipe_fds) != 0)
			return fail(c, std::string("pipe: ") + std::strerror(errno));
		close(pipe_fds[0]); // no reader, before the program even starts
		out_fd = pipe_fds[1];
	}

	std::vector<char *> argv;
	argv.push_back(const_cast<char *>(prog));
	for (const char *a : c.args)
		argv.push_back(const_cast<char *>(a));
	argv.push_back(nullptr);

	char *no_env[] = {nullptr};
	char **envp = environ;
	if (c.env == env_empty)
		envp = no_env;
	else if (c.env == env_noisy)
		envp = const_cast<char **>(noisy_env);

	std::fflush(stdout);
	pid_t pid = fork();
	if (pid < 0)
		return fail(c, std::string("fork: ") + std::strerror(errno));
	if (pid == 0) {
		if (c.in == in_closed)
			close(0);
		else
			dup2(in_fd, 0);
		if (c.out == out_closed)
			close(1);
		else
			dup2(out_fd, 1);
		dup2(fileno(err), 2);
		signal(SIGPIPE, c.ignore_sigpipe ? SIG_IGN : SIG_DFL);
		execve(prog, argv.data(), envp);
		_exit(127);
	}
	if (c.in == in_null)
		close(in_fd);
	if (c.out == out_full || c.out == out_broken_pipe)
		close(out_fd);

	int status;
	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			return fail(c, std::string("waitpid: ") + std::strerror(errno));

	std::string got_out, got_err;
	bool read_ok = read_all(out, got_out) && read_all(err, got_err);
	std::fclose(out);
	std::fclose(err);
	std::fclose(data);
	if (!read_ok)
		return fail(c, "could not read back what the program wrote");

	int failures = 0;
	if (c.want == killed_by_sigpipe) {
		if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGPIPE)
			failures += fail(c, "expected death by SIGPIPE, status " + std::to_string(status));
		if (!got_err.empty())
			failures += fail(c, "standard error should be empty, got " + shown(got_err));
		return failures;
	}

	int want_code = c.want == listing ? 0 : 1;
	if (!WIFEXITED(status))
		failures += fail(c, "did not exit normally, status " + std::to_string(status));
	else if (WEXITSTATUS(status) != want_code)
		failures += fail(c, "exit status " + std::to_string(WEXITSTATUS(status)) +
		                        ", expected " + std::to_string(want_code));

	std::string want_err;
	if (c.want == write_error)
		want_err = std::string("primes: write error: ") + std::strerror(c.err) + "\n";
	if (got_err != want_err)
		failures += fail(c, "standard error " + shown(got_err) + ", expected " + shown(want_err));

	if (c.want == listing && got_out != expected)
		failures += fail(c, "standard output " + shown(got_out) + ", expected " + shown(expected));
	return failures;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3 || argc > 4) {
		std::fprintf(stderr, "usage: cli_test PRIMES EXPECTED [CASE]\n");
		return 2;
	}
	std::string expected;
	if (!read_file(argv[2], expected) || expected.empty()) {
		std::fprintf(stderr, "cli_test: cannot read %s\n", argv[2]);
		return 2;
	}

	int ran = 0, failed = 0;
	for (const Case &c : cases) {
		if (argc == 4 && std::strcmp(argv[3], c.name) != 0)
			continue;
		ran++;
		if (run(argv[1], expected, c) != 0)
			failed++;
		else
			std::printf("ok %s\n", c.name);
	}
	if (ran == 0) {
		std::fprintf(stderr, "cli_test: no case named %s\n", argv[3]);
		return 2;
	}
	return failed == 0 ? 0 : 1;
}

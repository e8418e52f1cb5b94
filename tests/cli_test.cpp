// Runs the built primes as a separate process, the way a shell would, and
// checks the three things it has to offer: its output bytes, its standard
// error and how it ended.
//
// usage: cli_test PRIMES EXPECTED [CASE]
// With CASE, runs that case alone; without, runs every case.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum Input { in_null, in_closed, in_data };
enum Output { out_file, out_full, out_closed, out_no_reader };
enum Outcome { listing, write_error, sigpipe_death };

struct Case {
	const char *name;
	const char *const *args; // ends with nullptr
	const char *const *env;  // ends with nullptr; nullptr inherits ours
	Input in;
	Output out;
	bool ignore_sigpipe;
	Outcome want;
	int err; // errno named by the diagnostic, for write_error
};

const char *const no_args[] = {nullptr};
const char *const odd_args[] = {"-h", "--help", "--version", "-n", "10", "", "-", "--", nullptr};
const char *const no_env[] = {nullptr};
const char *const noisy_env[] = {
	"LC_ALL=de_DE.UTF-8",
	"LANG=de_DE.UTF-8",
	"POSIXLY_CORRECT=1",
	"COLUMNS=3",
	"TERM=dumb",
	"PRIMES=7",
	"IFS=1",
	nullptr,
};

// Whatever the program is given, the listing must not change; whatever
// keeps it from writing must turn into a diagnostic and status 1, except a
// reader that went away while SIGPIPE is at its default, which ends it
// quietly as it does any filter.
const Case cases[] = {
	{"listing", no_args, nullptr, in_null, out_file, false, listing, 0},
	{"arguments", odd_args, nullptr, in_null, out_file, false, listing, 0},
	{"stdin-closed", no_args, nullptr, in_closed, out_file, false, listing, 0},
	{"stdin-data", no_args, nullptr, in_data, out_file, false, listing, 0},
	{"env-empty", no_args, no_env, in_null, out_file, false, listing, 0},
	{"env-noisy", no_args, noisy_env, in_null, out_file, false, listing, 0},
	{"dev-full", no_args, nullptr, in_null, out_full, false, write_error, ENOSPC},
	{"stdout-closed", no_args, nullptr, in_null, out_closed, false, write_error, EBADF},
	{"broken-pipe-ignored", no_args, nullptr, in_null, out_no_reader, true, write_error, EPIPE},
	{"broken-pipe-default", no_args, nullptr, in_null, out_no_reader, false, sigpipe_death, 0},
};

// The harness itself failed: say so and stop, rather than report a verdict.
[[noreturn]] void die(const char *what)
{
	std::fprintf(stderr, "cli_test: %s: %s\n", what, std::strerror(errno));
	std::exit(2);
}

std::FILE *scratch(const char *content)
{
	std::FILE *f = std::tmpfile();
	if (f == nullptr || std::fputs(content, f) == EOF || std::fflush(f) != 0)
		die("tmpfile");
	std::rewind(f);
	return f;
}

std::string contents(std::FILE *f)
{
	std::string s;
	std::rewind(f);
	char buf[4096];
	std::size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	if (std::ferror(f) != 0)
		die("read back");
	return s;
}

// The descriptor the program gets as standard input, or -1 for none.
int stdin_for(Input in, std::FILE *data)
{
	int fd = -1;
	if (in == in_null && (fd = open("/dev/null", O_RDONLY)) < 0)
		die("/dev/null");
	if (in == in_data && (fd = dup(fileno(data))) < 0)
		die("dup");
	return fd;
}

// The descriptor the program gets as standard output, or -1 for none.
int stdout_for(Output out, std::FILE *file)
{
	int fd = -1;
	int ends[2];
	if (out == out_file && (fd = dup(fileno(file))) < 0)
		die("dup");
	if (out == out_full && (fd = open("/dev/full", O_WRONLY)) < 0)
		die("/dev/full");
	if (out == out_no_reader) {
		if (pipe(ends) != 0)
			die("pipe");
		close(ends[0]); // nobody reads, from before the program starts
		fd = ends[1];
	}
	return fd;
}

struct Run {
	int status;
	std::string out, err;
};

Run run(const char *prog, const Case &c)
{
	std::FILE *out = scratch("");
	std::FILE *err = scratch("");
	std::FILE *data = scratch("2\n4\n9\n1000\nquit\n");
	int in_fd = stdin_for(c.in, data);
	int out_fd = stdout_for(c.out, out);

	std::vector<char *> argv{const_cast<char *>(prog)};
	for (const char *const *a = c.args; *a != nullptr; a++)
		argv.push_back(const_cast<char *>(*a));
	argv.push_back(nullptr);

	std::fflush(stdout);
	pid_t pid = fork();
	if (pid < 0)
		die("fork");
	if (pid == 0) {
		if (in_fd < 0)
			close(0);
		else
			dup2(in_fd, 0);
		if (out_fd < 0)
			close(1);
		else
			dup2(out_fd, 1);
		dup2(fileno(err), 2);
		signal(SIGPIPE, c.ignore_sigpipe ? SIG_IGN : SIG_DFL);
		if (c.env == nullptr)
			execv(prog, argv.data());
		else
			execve(prog, argv.data(), const_cast<char **>(c.env));
		_exit(127);
	}
	if (in_fd >= 0)
		close(in_fd);
	if (out_fd >= 0)
		close(out_fd);

	Run r{};
	while (waitpid(pid, &r.status, 0) < 0)
		if (errno != EINTR)
			die("waitpid");
	r.out = contents(out);
	r.err = contents(err);
	std::fclose(out);
	std::fclose(err);
	std::fclose(data);
	return r;
}

// Shows a captured stream so that a failure can be read at a glance.
std::string shown(const std::string &s)
{
	if (s.empty())
		return "(nothing)";
	std::string r = "\"";
	for (char ch : s)
		r += ch == '\n' ? std::string("\\n") : std::string(1, ch);
	return r + "\"";
}

// Prints what is wrong with one run; returns how many checks failed.
int check(const Case &c, const Run &r, const std::string &expected)
{
	std::vector<std::string> wrong;

	if (c.want == sigpipe_death) {
		if (!WIFSIGNALED(r.status) || WTERMSIG(r.status) != SIGPIPE)
			wrong.push_back("not ended by SIGPIPE, wait status " +
					std::to_string(r.status));
	} else {
		int code = c.want == listing ? 0 : 1;
		if (!WIFEXITED(r.status))
			wrong.push_back("no normal exit, wait status " + std::to_string(r.status));
		else if (WEXITSTATUS(r.status) != code)
			wrong.push_back("exit status " + std::to_string(WEXITSTATUS(r.status)) +
					", expected " + std::to_string(code));
	}

	std::string err;
	if (c.want == write_error)
		err = std::string("primes: write error: ") + std::strerror(c.err) + "\n";
	if (r.err != err)
		wrong.push_back("standard error " + shown(r.err) + ", expected " + shown(err));

	if (c.want == listing && r.out != expected)
		wrong.push_back("standard output " + shown(r.out) + ", expected " +
				shown(expected));

	for (const std::string &w : wrong)
		std::printf("FAIL %s: %s\n", c.name, w.c_str());
	return static_cast<int>(wrong.size());
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3 || argc > 4) {
		std::fputs("usage: cli_test PRIMES EXPECTED [CASE]\n", stderr);
		return 2;
	}
	std::FILE *f = std::fopen(argv[2], "rb");
	if (f == nullptr)
		die(argv[2]);
	std::string expected = contents(f);
	std::fclose(f);

	int ran = 0;
	int failed = 0;
	for (const Case &c : cases) {
		if (argc == 4 && std::strcmp(argv[3], c.name) != 0)
			continue;
		ran++;
		if (check(c, run(argv[1], c), expected) != 0)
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

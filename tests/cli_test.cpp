// Runs the built primes as a separate process, the way a shell would, and
// checks the three things it has to offer: its output bytes, its standard
// error and how it ended. One table of cases; each row is a test of its own.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <gtest/gtest.h>

namespace {

enum class Input { null, closed, data };
enum class Output {
	file,        // a regular file
	full,        // /dev/full: every write fails with ENOSPC
	closed,      // no descriptor 1 at all
	no_reader,   // a pipe whose read end is closed before the program starts
	hung_up_tty, // a terminal whose other side has gone
	close_fails, // a regular file whose close fails with EIO
};
enum class Outcome { listing, write_error, sigpipe_death };

struct Case {
	const char *name;
	const char *const *args; // ends with nullptr
	const char *const *env;  // ends with nullptr; nullptr inherits ours
	Input in;
	Output out;
	bool stderr_closed;
	bool ignore_sigpipe;
	Outcome want;
	int err; // the error the diagnostic must give as its reason
};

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
//
// The terminal case is the line-buffered one: every line fails as it is
// written and the final flush has nothing left to write, so the reason must
// survive from the failed writes. close_fails stands for network file
// systems, which report a deferred write error only at close.
using I = Input;
using O = Output;
using W = Outcome;
const char *const odd_args[] = {"-h", "--help", "--version", "-n", "10", "", "-", "--", nullptr};
const char *const no_args[] = {nullptr};
// clang-format off
const Case cases[] = {
	// name, arguments, environment, stdin, stdout, stderr closed?, SIGPIPE ignored?, outcome, reason
	{"listing",                 no_args,  nullptr,   I::null,   O::file,        false, false, W::listing,       0},
	{"arguments",               odd_args, nullptr,   I::null,   O::file,        false, false, W::listing,       0},
	{"stdin_closed",            no_args,  nullptr,   I::closed, O::file,        false, false, W::listing,       0},
	{"stdin_data",              no_args,  nullptr,   I::data,   O::file,        false, false, W::listing,       0},
	{"env_empty",               no_args,  no_env,    I::null,   O::file,        false, false, W::listing,       0},
	{"env_noisy",               no_args,  noisy_env, I::null,   O::file,        false, false, W::listing,       0},
	{"dev_full",                no_args,  nullptr,   I::null,   O::full,        false, false, W::write_error,   ENOSPC},
	{"dev_full_stderr_closed",  no_args,  nullptr,   I::null,   O::full,        true,  false, W::write_error,   ENOSPC},
	{"stdout_closed",           no_args,  nullptr,   I::null,   O::closed,      false, false, W::write_error,   EBADF},
	{"broken_pipe_ignored",     no_args,  nullptr,   I::null,   O::no_reader,   false, true,  W::write_error,   EPIPE},
	{"broken_pipe_default",     no_args,  nullptr,   I::null,   O::no_reader,   false, false, W::sigpipe_death, 0},
	{"terminal_hung_up",        no_args,  nullptr,   I::null,   O::hung_up_tty, false, false, W::write_error,   EIO},
	{"close_fails",             no_args,  nullptr,   I::null,   O::close_fails, false, false, W::write_error,   EIO},
};
// clang-format on

// How long a run may take before it is killed and counted as hung.
constexpr auto time_limit = std::chrono::seconds(10);

// A runaway writer is stopped here (by SIGXFSZ) rather than fill the disk.
constexpr rlim_t output_limit = 1 << 20;

// The diagnostics that name err as the reason. The reason is the C
// library's own text, and the release build may use another C library than
// the one this harness runs on: musl words EIO as "I/O error" where glibc
// says "Input/output error".
std::vector<std::string> diagnostics(int err)
{
	const std::string head = "primes: write error: ";
	std::vector<std::string> d{head + std::strerror(err) + "\n"};
	if (err == EIO)
		d.push_back(head + "I/O error\n");
	return d;
}

// The harness could not set a case up, as distinct from the program failing.
std::string why(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

std::FILE *scratch(const std::string &content)
{
	std::FILE *f = std::tmpfile();
	if (f == nullptr)
		throw std::runtime_error(why("tmpfile"));
	if (std::fputs(content.c_str(), f) == EOF || std::fflush(f) != 0)
		throw std::runtime_error(why("write tmpfile"));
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
		throw std::runtime_error(why("read back"));
	return s;
}

// The slave side of a pseudo-terminal whose master is already closed:
// Linux then fails every write to it with EIO. -1 where there are no ptys.
int hung_up_terminal()
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0)
		return -1;
	const char *name = nullptr;
	int slave = -1;
	if (grantpt(master) == 0 && unlockpt(master) == 0 && (name = ptsname(master)) != nullptr)
		slave = open(name, O_RDWR | O_NOCTTY);
	close(master);
	return slave;
}

// Installs, in the child, a filter that lets every system call through but
// close(1), which fails with EIO. Returns false where that is not possible.
bool fail_close_of_stdout()
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#if defined(__x86_64__)
	constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#else
	constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
	// args[0] is read as its low 32 bits, which on these little-endian
	// machines come first.
	sock_filter code[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
	       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#else
	return false;
#endif
}

// What the child sends back through a close-on-exec pipe when it cannot
// get as far as exec; an exec that works closes the pipe with nothing sent.
struct SetupFailure {
	int stage;
	int err;
};
enum { stage_seccomp = 1, stage_exec = 2 };

struct Result {
	std::string skipped; // why the case cannot be set up here, if it cannot
	bool finished = false;
	int status = 0;
	std::string out, err;
};

// The descriptor the program gets as standard input, or -1 for none.
int stdin_for(Input in, std::FILE *data)
{
	int fd = -1;
	if (in == Input::null && (fd = open("/dev/null", O_RDONLY)) < 0)
		throw std::runtime_error(why("/dev/null"));
	if (in == Input::data && (fd = dup(fileno(data))) < 0)
		throw std::runtime_error(why("dup"));
	return fd;
}

// The descriptor the program gets as standard output, or -1 for none.
int stdout_for(Output out, std::FILE *file)
{
	int fd = -1;
	int ends[2];
	switch (out) {
	case Output::file:
	case Output::close_fails:
		fd = dup(fileno(file));
		break;
	case Output::full:
		fd = open("/dev/full", O_WRONLY);
		break;
	case Output::closed:
		return -1;
	case Output::no_reader:
		if (pipe(ends) != 0)
			throw std::runtime_error(why("pipe"));
		close(ends[0]);
		fd = ends[1];
		break;
	case Output::hung_up_tty:
		fd = hung_up_terminal();
		break;
	}
	if (fd < 0)
		throw std::runtime_error(why("standard output"));
	return fd;
}

// The descriptors the child puts in place; -1 for in or out means closed.
struct Descriptors {
	int in, out, err, report;
};

// In the forked child: set the case up and become the program. Only
// async-signal-safe calls from here to exec.
[[noreturn]] void become_primes(const Case &c, char *const argv[], Descriptors fd)
{
	if (fd.in < 0)
		close(0);
	else
		dup2(fd.in, 0);
	if (fd.out < 0)
		close(1);
	else
		dup2(fd.out, 1);
	if (c.stderr_closed)
		close(2);
	else
		dup2(fd.err, 2);
	signal(SIGPIPE, c.ignore_sigpipe ? SIG_IGN : SIG_DFL);
	const rlimit limit{output_limit, output_limit};
	setrlimit(RLIMIT_FSIZE, &limit);

	SetupFailure f{stage_seccomp, 0};
	if (c.out != Output::close_fails || fail_close_of_stdout()) {
		if (c.env == nullptr)
			execv(argv[0], argv);
		else
			execve(argv[0], argv, const_cast<char **>(c.env));
		f.stage = stage_exec;
	}
	f.err = errno;
	if (write(fd.report, &f, sizeof f) != sizeof f)
		_exit(126);
	_exit(127);
}

// Waits for the child, killing it once the time limit has passed.
bool finished_in_time(pid_t pid, int &status)
{
	const auto deadline = std::chrono::steady_clock::now() + time_limit;
	for (;;) {
		pid_t done = waitpid(pid, &status, WNOHANG);
		if (done == pid)
			return true;
		if (done < 0 && errno != EINTR)
			throw std::runtime_error(why("waitpid"));
		if (std::chrono::steady_clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	kill(pid, SIGKILL);
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	return false;
}

Result run(const Case &c)
{
	std::FILE *out = scratch("");
	std::FILE *err = scratch("");
	std::FILE *data = scratch("2\n4\n9\n1000\nquit\n");
	int in_fd = stdin_for(c.in, data);
	int out_fd = stdout_for(c.out, out);
	int report[2];
	if (pipe(report) != 0 || fcntl(report[1], F_SETFD, FD_CLOEXEC) != 0)
		throw std::runtime_error(why("pipe"));

	std::vector<char *> argv{const_cast<char *>(PRIMES_BINARY)};
	for (const char *const *a = c.args; *a != nullptr; a++)
		argv.push_back(const_cast<char *>(*a));
	argv.push_back(nullptr);

	std::fflush(nullptr);
	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error(why("fork"));
	if (pid == 0) {
		close(report[0]);
		become_primes(c, argv.data(), {in_fd, out_fd, fileno(err), report[1]});
	}
	close(report[1]);
	if (in_fd >= 0)
		close(in_fd);
	if (out_fd >= 0)
		close(out_fd);

	SetupFailure f{0, 0};
	ssize_t got;
	while ((got = read(report[0], &f, sizeof f)) < 0 && errno == EINTR) {
	}
	close(report[0]);

	Result r;
	r.finished = finished_in_time(pid, r.status);
	r.out = contents(out);
	r.err = contents(err);
	std::fclose(out);
	std::fclose(err);
	std::fclose(data);

	if (got == static_cast<ssize_t>(sizeof f) && f.stage == stage_seccomp)
		r.skipped = "cannot make close(1) fail here: " + std::string(std::strerror(f.err));
	else if (got == static_cast<ssize_t>(sizeof f))
		throw std::runtime_error("cannot run " + std::string(PRIMES_BINARY) + ": " +
					 std::strerror(f.err));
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

std::string expected_listing()
{
	std::ifstream f(EXPECTED_FILE, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	if (!f)
		throw std::runtime_error("cannot read " + std::string(EXPECTED_FILE));
	return s.str();
}

// A case that needs what this platform lacks is skipped, not failed.
std::string unavailable(const Case &c)
{
	if (c.out == Output::full && access("/dev/full", W_OK) != 0)
		return "no /dev/full";
	if (c.out == Output::hung_up_tty) {
		int fd = posix_openpt(O_RDWR | O_NOCTTY);
		if (fd < 0)
			return "no pseudo-terminals";
		close(fd);
	}
	return "";
}

testing::AssertionResult ended_as_wanted(const Case &c, int status)
{
	if (c.want == Outcome::sigpipe_death) {
		if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
			return testing::AssertionSuccess();
		return testing::AssertionFailure()
		       << "not ended by SIGPIPE; wait status " << status;
	}
	if (WIFSIGNALED(status))
		return testing::AssertionFailure() << "killed by " << strsignal(WTERMSIG(status));
	int want = c.want == Outcome::listing ? 0 : 1;
	if (!WIFEXITED(status) || WEXITSTATUS(status) != want)
		return testing::AssertionFailure()
		       << "exit status " << WEXITSTATUS(status) << ", expected " << want;
	return testing::AssertionSuccess();
}

// Nothing on standard error, but for a write error: then one line that
// gives the reason.
testing::AssertionResult stderr_as_wanted(const Case &c, const std::string &err)
{
	std::vector<std::string> lines{""};
	if (c.want == Outcome::write_error)
		lines = diagnostics(c.err);
	std::string wanted;
	for (const std::string &line : lines) {
		if (err == line)
			return testing::AssertionSuccess();
		wanted += (wanted.empty() ? "" : " or ") + shown(line);
	}
	return testing::AssertionFailure()
	       << "standard error " << shown(err) << ", expected " << wanted;
}

// Names the case in GoogleTest's messages, rather than dumping its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Primes : public testing::TestWithParam<Case> {};

TEST_P(Primes, Runs)
{
	const Case &c = GetParam();
	std::string skip = unavailable(c);
	if (!skip.empty())
		GTEST_SKIP() << skip;
	Result r = run(c);
	if (!r.skipped.empty())
		GTEST_SKIP() << r.skipped;

	ASSERT_TRUE(r.finished) << "primes did not finish within " << time_limit.count()
				<< " s and was killed";
	EXPECT_TRUE(ended_as_wanted(c, r.status));
	if (c.want == Outcome::listing) {
		EXPECT_EQ(r.out, expected_listing()) << "standard output " << shown(r.out);
	}
	// With standard error closed there is nothing to read, only the exit.
	if (!c.stderr_closed) {
		EXPECT_TRUE(stderr_as_wanted(c, r.err));
	}
}

INSTANTIATE_TEST_SUITE_P(cli, Primes, testing::ValuesIn(cases),
			 [](const testing::TestParamInfo<Case> &p) { return p.param.name; });

} // namespace

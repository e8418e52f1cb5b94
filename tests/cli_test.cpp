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
	// name                     args      env        stdin      stdout          stderr closed, SIGPIPE ignored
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

// The reason is the C library's own text, and the release build may use
// another C library than the one this harness runs on: musl words EIO as
// "I/O error" where glibc says "Input/output error".
std::vector<std::string> wordings(int err)
{
	std::vector<std::string> w{std::strerror(err)};
	if (err == EIO)
		w.emplace_back("I/O error");
	return w;
}

// The harness could not set a case up, as distinct from the program failing.
std::string why(const char *what)
{
	return std::string(what) + ": " + std::strerror(errno);
}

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

// What the child reports through a close-on-exec pipe when it cannot get
// as far as exec; an exec that works closes the pipe with nothing sent.
struct SetupFailure {
	int stage; // 0: none
	int err;
};
enum { stage_seccomp = 1, stage_exec = 2 };

struct Result {
	std::string skipped; // why the case cannot be set up here, if it cannot
	bool finished = false;
	int status = 0;
	std::string out, err;
};

Result run(const Case &c)
{
	std::FILE *out = scratch("");
	std::FILE *err = scratch("");
	std::FILE *data = scratch("2\n4\n9\n1000\nquit\n");

	int in_fd = -1;
	if (c.in == Input::null && (in_fd = open("/dev/null", O_RDONLY)) < 0)
		throw std::runtime_error(why("/dev/null"));
	if (c.in == Input::data && (in_fd = dup(fileno(data))) < 0)
		throw std::runtime_error(why("dup"));

	int out_fd = -1;
	int ends[2];
	switch (c.out) {
	case Output::file:
	case Output::close_fails:
		out_fd = dup(fileno(out));
		break;
	case Output::full:
		out_fd = open("/dev/full", O_WRONLY);
		break;
	case Output::closed:
		break;
	case Output::no_reader:
		if (pipe(ends) != 0)
			throw std::runtime_error(why("pipe"));
		close(ends[0]);
		out_fd = ends[1];
		break;
	case Output::hung_up_tty:
		out_fd = hung_up_terminal();
		break;
	}
	if (c.out == Output::full && out_fd < 0)
		throw std::runtime_error(why("/dev/full"));
	if (c.out == Output::hung_up_tty && out_fd < 0)
		throw std::runtime_error(why("pseudo-terminal"));
	if (c.out != Output::closed && out_fd < 0)
		throw std::runtime_error(why("dup"));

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
		// Only async-signal-safe calls from here to exec.
		close(report[0]);
		if (in_fd < 0)
			close(0);
		else
			dup2(in_fd, 0);
		if (out_fd < 0)
			close(1);
		else
			dup2(out_fd, 1);
		if (c.stderr_closed)
			close(2);
		else
			dup2(fileno(err), 2);
		signal(SIGPIPE, c.ignore_sigpipe ? SIG_IGN : SIG_DFL);
		const rlimit limit{output_limit, output_limit};
		setrlimit(RLIMIT_FSIZE, &limit);
		SetupFailure f{0, 0};
		if (c.out == Output::close_fails && !fail_close_of_stdout())
			f = {stage_seccomp, errno};
		if (f.stage == 0) {
			if (c.env == nullptr)
				execv(argv[0], argv.data());
			else
				execve(argv[0], argv.data(), const_cast<char **>(c.env));
			f = {stage_exec, errno};
		}
		if (write(report[1], &f, sizeof f) != sizeof f)
			_exit(126);
		_exit(127);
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
	const auto deadline = std::chrono::steady_clock::now() + time_limit;
	for (;;) {
		pid_t done = waitpid(pid, &r.status, WNOHANG);
		if (done == pid) {
			r.finished = true;
			break;
		}
		if (done < 0 && errno != EINTR)
			throw std::runtime_error(why("waitpid"));
		if (std::chrono::steady_clock::now() >= deadline) {
			kill(pid, SIGKILL);
			while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
			}
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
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

class Primes : public testing::TestWithParam<Case> {};

// A case that needs what this platform lacks is skipped, not failed.
bool unavailable(const Case &c, std::string &what)
{
	if (c.out == Output::full && access("/dev/full", W_OK) != 0) {
		what = "no /dev/full";
		return true;
	}
	if (c.out == Output::hung_up_tty) {
		int fd = posix_openpt(O_RDWR | O_NOCTTY);
		if (fd < 0) {
			what = "no pseudo-terminals";
			return true;
		}
		close(fd);
	}
	return false;
}

TEST_P(Primes, Runs)
{
	const Case &c = GetParam();
	std::string what;
	if (unavailable(c, what))
		GTEST_SKIP() << what;

	Result r = run(c);
	if (!r.skipped.empty())
		GTEST_SKIP() << r.skipped;
	ASSERT_TRUE(r.finished) << "primes did not finish within "
				<< std::chrono::seconds(time_limit).count() << " s and was killed";

	switch (c.want) {
	case Outcome::sigpipe_death:
		EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGPIPE)
			<< "not ended by SIGPIPE; wait status " << r.status;
		break;
	case Outcome::listing:
	case Outcome::write_error:
		ASSERT_TRUE(WIFEXITED(r.status))
			<< "no normal exit; "
			<< (WIFSIGNALED(r.status) ? strsignal(WTERMSIG(r.status)) : "wait status")
			<< " (" << r.status << ")";
		EXPECT_EQ(WEXITSTATUS(r.status), c.want == Outcome::listing ? 0 : 1);
		break;
	}

	if (c.want == Outcome::listing) {
		EXPECT_EQ(r.out, expected_listing()) << "standard output " << shown(r.out);
	}

	if (c.stderr_closed)
		return;
	if (c.want != Outcome::write_error) {
		EXPECT_EQ(r.err, "") << "standard error " << shown(r.err);
		return;
	}
	bool one_of = false;
	std::string wanted;
	for (const std::string &w : wordings(c.err)) {
		std::string line = "primes: write error: " + w + "\n";
		one_of = one_of || r.err == line;
		wanted += (wanted.empty() ? "" : " or ") + shown(line);
	}
	EXPECT_TRUE(one_of) << "standard error " << shown(r.err) << ", expected " << wanted;
}

INSTANTIATE_TEST_SUITE_P(cli, Primes, testing::ValuesIn(cases),
			 [](const testing::TestParamInfo<Case> &p) { return p.param.name; });

} // namespace

// Runs primes as a separate process, the way a shell would, and checks the
// three things it has to offer: its output bytes, its standard error and
// how it ended. One table of cases; each row is a test of its own.
//
// The program is the one the build names with --binary, run under the
// command that --emulator gives a word at a time, if any. PRIMES_BINARY
// names another program, such as an installed or unpacked one, and
// PRIMES_EMULATOR another command, split at blanks, such as
// "qemu-arm -cpu cortex-a7" (empty: none). A Windows program (a PE file) is
// held to the same listing with the platform's CRLF line ends, and the rows
// that mean nothing there are skipped.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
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

enum class Input {
	null,      // /dev/null
	closed,    // no descriptor 0 at all
	data,      // a file of numbers
	open_pipe, // a pipe holding numbers whose writer never closes it
};
enum class Output {
	file,        // a regular file
	full,        // /dev/full: every write fails with ENOSPC
	closed,      // no descriptor 1 at all
	no_reader,   // a pipe whose read end is closed before the program starts
	live_pipe,   // a pipe whose other end is read to the end, as by wc -l
	live_tty,    // a raw-mode terminal whose other side is read
	hung_up_tty, // a terminal whose other side has gone
	stopped_tty, // a non-blocking terminal whose output is stopped
	close_fails, // a regular file whose close fails with EIO
	short_file,  // a regular file that takes 100 bytes, whose close then fails with EIO
	small_limit, // a regular file past whose first 100 bytes a write raises SIGXFSZ
};
enum class Outcome { listing, write_error, sigpipe_death, sigxfsz_death };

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
// The last slot but one is where the locale is found, LOCPATH, where the
// harness is given one (main).
const char *noisy_env[] = {
	"LC_ALL=de_DE.UTF-8",
	"LANG=de_DE.UTF-8",
	"POSIXLY_CORRECT=1",
	"COLUMNS=3",
	"TERM=dumb",
	"PRIMES=7",
	"IFS=1",
	nullptr,
	nullptr,
};

// Whatever the program is given, the listing must not change; whatever
// keeps it from writing must turn into a diagnostic and status 1, except a
// reader that went away while SIGPIPE is at its default, and a limit on
// the size of files (ulimit -f) while SIGXFSZ is at its default, which end
// it quietly as they do any program.
//
// A program that reads standard input would block on stdin_pipe_open until
// killed; one that writes otherwise to a terminal shows in terminal, whose
// raw mode passes the bytes through unchanged, and one that writes
// otherwise to a pipe, as in primes | wc -l, shows in pipe.
//
// The broken terminals are line-buffered: every line fails as it is written
// and the final flush has nothing left to write, so the reason must survive
// from the failed writes. terminal_hung_up shows that only where the C
// library chooses line buffering for any terminal: musl first asks for the
// window size, which a hung-up terminal refuses, and so buffers fully.
// terminal_stopped answers that question and refuses only the writes.
// close_fails stands for network file systems, which report a deferred
// write error only at close. short_file lets the first line through, so
// the error flag is still clear when the final flush fails (EFBIG): only
// that flush's reason is right, not the close's that follows it.
//
// dev_full_locale gives a German locale, in which glibc words its errors
// in German: primes reads nothing from its environment, so its reason
// stays the C locale's. Other C libraries here have no translations, so
// there the row could not fail, and is skipped.
using I = Input;
using O = Output;
using W = Outcome;
const char *const odd_args[] = {"-h", "--help", "--version", "-n", "10", "", "-", "--", nullptr};
const char *const no_args[] = {nullptr};
// clang-format off
const Case cases[] = {
	// name, arguments, environment, stdin, stdout, stderr closed?, SIGPIPE ignored?, outcome, reason
	{"listing",                no_args,  nullptr,   I::null,      O::file,        false, false, W::listing,       0},
	{"arguments",              odd_args, nullptr,   I::null,      O::file,        false, false, W::listing,       0},
	{"stdin_closed",           no_args,  nullptr,   I::closed,    O::file,        false, false, W::listing,       0},
	{"stdin_data",             no_args,  nullptr,   I::data,      O::file,        false, false, W::listing,       0},
	{"stdin_pipe_open",        no_args,  nullptr,   I::open_pipe, O::file,        false, false, W::listing,       0},
	{"env_empty",              no_args,  no_env,    I::null,      O::file,        false, false, W::listing,       0},
	{"env_noisy",              no_args,  noisy_env, I::null,      O::file,        false, false, W::listing,       0},
	{"dev_full",               no_args,  nullptr,   I::null,      O::full,        false, false, W::write_error,   ENOSPC},
	{"dev_full_locale",        no_args,  noisy_env, I::null,      O::full,        false, false, W::write_error,   ENOSPC},
	{"dev_full_stderr_closed", no_args,  nullptr,   I::null,      O::full,        true,  false, W::write_error,   ENOSPC},
	{"stdout_closed",          no_args,  nullptr,   I::null,      O::closed,      false, false, W::write_error,   EBADF},
	{"broken_pipe_ignored",    no_args,  nullptr,   I::null,      O::no_reader,   false, true,  W::write_error,   EPIPE},
	{"broken_pipe_default",    no_args,  nullptr,   I::null,      O::no_reader,   false, false, W::sigpipe_death, 0},
	{"pipe",                   no_args,  nullptr,   I::null,      O::live_pipe,   false, false, W::listing,       0},
	{"terminal",               no_args,  nullptr,   I::null,      O::live_tty,    false, false, W::listing,       0},
	{"terminal_hung_up",       no_args,  nullptr,   I::null,      O::hung_up_tty, false, false, W::write_error,   EIO},
	{"terminal_stopped",       no_args,  nullptr,   I::null,      O::stopped_tty, false, false, W::write_error,   EAGAIN},
	{"close_fails",            no_args,  nullptr,   I::null,      O::close_fails, false, false, W::write_error,   EIO},
	{"write_then_close_fail",  no_args,  nullptr,   I::null,      O::short_file,  false, false, W::write_error,   EFBIG},
	{"file_size_limit",        no_args,  nullptr,   I::null,      O::small_limit, false, false, W::sigxfsz_death, 0},
};
// clang-format on

// How long a run may take before it is killed and counted as hung: the
// build sets it (--run-limit) for where the program runs, natively, under
// valgrind or under an emulator.
long time_limit = 0; // seconds

// A runaway writer is stopped here (by SIGXFSZ) rather than fill the disk.
constexpr rlim_t output_limit = 1 << 20;

// What a short_file or a small_limit takes: the first lines, not the whole
// listing.
constexpr rlim_t short_limit = 100;

const char diagnostic_head[] = "primes: write error: ";

// The diagnostics that name err as the reason. The reason is the C
// library's own text, and the release build may use another C library than
// the one this harness runs on: musl words EIO as "I/O error" where glibc
// says "Input/output error". Windows ends the line with CRLF.
std::vector<std::string> diagnostics(int err, bool windows)
{
	const std::string head = diagnostic_head;
	const char *end = windows ? "\r\n" : "\n";
	std::vector<std::string> d{head + std::strerror(err) + end};
	if (err == EIO)
		d.push_back(head + "I/O error" + end);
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

// The program under test, as main found it on the command line, and why
// no row can run, if given.
std::string build_binary;
std::string skip_all;
std::vector<std::string> build_emulator;

// A name without a slash, looked up in PATH. This happens before the fork:
// a case may give the program an environment with no PATH at all.
std::string in_path(const std::string &name)
{
	if (name.find('/') != std::string::npos)
		return name;
	const char *path = std::getenv("PATH");
	std::istringstream dirs(path != nullptr ? path : "");
	for (std::string dir; std::getline(dirs, dir, ':');) {
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	throw std::runtime_error(name + ": not found in PATH");
}

struct Program {
	std::vector<std::string> words; // the emulator's, if any, then the program's path
	bool windows = false;           // a PE file: CRLF line ends, no signals, no terminals
	bool glibc = false;             // linked against glibc, which translates its messages
	bool valgrind = false;          // run under valgrind, which reports on standard error
};

// How to start the program under test.
Program find_program()
{
	const char *named = std::getenv("PRIMES_BINARY");
	const char *emulator = std::getenv("PRIMES_EMULATOR");
	std::string binary = named != nullptr ? named : build_binary;
	if (binary.empty())
		throw std::runtime_error(
			"no program to test: give --binary=PATH or set PRIMES_BINARY");
	std::vector<std::string> words = build_emulator;
	if (emulator != nullptr) {
		words.clear();
		std::istringstream split(emulator);
		for (std::string word; split >> word;)
			words.push_back(word);
	}
	Program p;
	for (const std::string &word : words)
		p.words.push_back(p.words.empty() ? in_path(word) : word);
	if (!p.words.empty()) {
		const std::string &first = p.words.front();
		p.valgrind = first.substr(first.rfind('/') + 1) == "valgrind";
	}
	char *full = realpath(binary.c_str(), nullptr);
	if (full == nullptr)
		throw std::runtime_error(why(binary.c_str()));
	p.words.emplace_back(full);
	std::free(full);
	std::ifstream f(p.words.back(), std::ios::binary);
	const std::string bytes{std::istreambuf_iterator<char>(f),
				std::istreambuf_iterator<char>()};
	if (!f.good() && !f.eof())
		throw std::runtime_error("cannot read " + p.words.back());
	p.windows = bytes.compare(0, 2, "MZ") == 0;
	// Whether dynamic (its symbol versions) or static (its tunables).
	p.glibc = bytes.find("GLIBC_") != std::string::npos;
	return p;
}

// Found once, before any row can be skipped: a program that is not there
// fails every row.
const Program &program()
{
	static const Program p = find_program();
	return p;
}

// A pseudo-terminal: its slave side, opened with extra flags, is returned;
// its master side is left in master, non-blocking, so that reading it never
// holds up the time limit. -1 for both where there are no ptys.
int open_terminal(int &master, int flags)
{
	master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0)
		return -1;
	const char *name = nullptr;
	int slave = -1;
	if (fcntl(master, F_SETFD, FD_CLOEXEC) == 0 && fcntl(master, F_SETFL, O_NONBLOCK) == 0 &&
	    grantpt(master) == 0 && unlockpt(master) == 0 && (name = ptsname(master)) != nullptr)
		slave = open(name, O_RDWR | O_NOCTTY | flags);
	if (slave < 0) {
		int saved = errno;
		close(master);
		master = -1;
		errno = saved;
	}
	return slave;
}

// Installs, in the child, a filter that lets every system call through but
// close(1), which fails with EIO. Returns 0, or why it cannot: an errno
// value, or -1 where no filter is written for this platform.
int fail_close_of_stdout()
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__) || defined(__i386__))
#if defined(__x86_64__)
	constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
	constexpr std::uint32_t arch = AUDIT_ARCH_I386;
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
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
		return errno;
	return 0;
#else
	return -1;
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

// The descriptors of a run. in, out and err become the program's 0, 1 and
// 2 (-1: closed); report carries a setup failure back from the child;
// feeder and reader are the far ends the harness holds until the program
// has ended: reader, a terminal's master or a pipe's read end, is read as
// the program writes.
struct Ends {
	int in = -1, out = -1, err = -1, report = -1, feeder = -1, reader = -1;
};

const char numbers[] = "2\n4\n9\n1000\nquit\n";

void set_stdin(Ends &e, Input in, std::FILE *data)
{
	int ends[2];
	switch (in) {
	case Input::null:
		if ((e.in = open("/dev/null", O_RDONLY)) < 0)
			throw std::runtime_error(why("/dev/null"));
		break;
	case Input::closed:
		break;
	case Input::data:
		if ((e.in = dup(fileno(data))) < 0)
			throw std::runtime_error(why("dup"));
		break;
	case Input::open_pipe:
		if (pipe(ends) != 0 || fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0)
			throw std::runtime_error(why("pipe"));
		e.in = ends[0];
		e.feeder = ends[1];
		if (write(e.feeder, numbers, sizeof numbers - 1) != sizeof numbers - 1)
			throw std::runtime_error(why("write pipe"));
		break;
	}
}

void set_stdout(Ends &e, Output out, std::FILE *file)
{
	int ends[2];
	termios raw{};
	switch (out) {
	case Output::file:
	case Output::close_fails:
	case Output::short_file:
	case Output::small_limit:
		e.out = dup(fileno(file));
		break;
	case Output::full:
		e.out = open("/dev/full", O_WRONLY);
		break;
	case Output::closed:
		return;
	case Output::no_reader:
		if (pipe(ends) != 0)
			throw std::runtime_error(why("pipe"));
		close(ends[0]);
		e.out = ends[1];
		break;
	case Output::live_pipe:
		if (pipe(ends) != 0 || fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 ||
		    fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0)
			throw std::runtime_error(why("pipe"));
		e.reader = ends[0];
		e.out = ends[1];
		break;
	case Output::live_tty:
		// Raw, so that "\n" is not turned into "\r\n" on the way.
		e.out = open_terminal(e.reader, 0);
		if (e.out >= 0 && (tcgetattr(e.out, &raw) != 0 ||
				   (cfmakeraw(&raw), tcsetattr(e.out, TCSANOW, &raw)) != 0))
			throw std::runtime_error(why("raw terminal"));
		break;
	case Output::hung_up_tty:
		// Linux fails every write to a slave whose master is closed with EIO.
		e.out = open_terminal(e.reader, 0);
		close(e.reader);
		e.reader = -1;
		break;
	case Output::stopped_tty:
		// Still a terminal in every other way; a write waits for output to
		// resume, or with O_NONBLOCK fails with EAGAIN.
		e.out = open_terminal(e.reader, O_NONBLOCK);
		if (e.out >= 0 && tcflow(e.out, TCOOFF) != 0)
			throw std::runtime_error(why("tcflow"));
		break;
	}
	if (e.out < 0)
		throw std::runtime_error(why("standard output"));
}

// In the forked child: set the case up and become the program. Only
// async-signal-safe calls from here to exec. max_fd bounds the descriptors
// where close_range is missing.
[[noreturn]] void become_primes(const Case &c, char *const argv[], Ends e, int max_fd)
{
	if (e.in < 0)
		close(0);
	else
		dup2(e.in, 0);
	if (e.out < 0)
		close(1);
	else
		dup2(e.out, 1);
	if (e.err < 0)
		close(2);
	else
		dup2(e.err, 2);
	// A blocked SIGPIPE is inherited through exec, and would turn the
	// default case into a write error: start from a clean mask.
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	signal(SIGPIPE, c.ignore_sigpipe ? SIG_IGN : SIG_DFL);
	// Past a short file's limit a write fails with EFBIG, rather than
	// killing the program.
	signal(SIGXFSZ, c.out == Output::short_file ? SIG_IGN : SIG_DFL);
	const bool small = c.out == Output::short_file || c.out == Output::small_limit;
	const rlim_t most = small ? short_limit : output_limit;
	const rlimit limit{most, most};
	setrlimit(RLIMIT_FSIZE, &limit);
	// The program starts with 0, 1 and 2 alone, as from a shell: whatever
	// else this process holds, its own or passed down from its parent, is
	// closed at exec; the report pipe stays open until then.
#if defined(CLOSE_RANGE_CLOEXEC)
	if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
		for (int fd = 3; fd < max_fd; fd++)
			fcntl(fd, F_SETFD, FD_CLOEXEC);

	const bool close_fails = c.out == Output::close_fails || c.out == Output::short_file;
	SetupFailure f{stage_seccomp, close_fails ? fail_close_of_stdout() : 0};
	if (f.err == 0) {
		if (c.env == nullptr)
			execv(argv[0], argv);
		else
			execve(argv[0], argv, const_cast<char **>(c.env));
		f = {stage_exec, errno};
	}
	if (write(e.report, &f, sizeof f) != sizeof f)
		_exit(126);
	_exit(127);
}

// Reads what the program has written to its terminal or pipe so far; with
// a wait, to the end. Once no one holds the other side, a pipe reads 0 and
// a terminal's master EIO after the last byte.
void drain(int reader, std::string &into, int wait_ms)
{
	char buf[4096];
	for (;;) {
		ssize_t n = read(reader, buf, sizeof buf);
		if (n > 0) {
			into.append(buf, static_cast<std::size_t>(n));
			continue;
		}
		if (n == 0 || errno == EIO)
			return;
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN)
			throw std::runtime_error(why("read terminal or pipe"));
		pollfd p{reader, POLLIN, 0};
		if (wait_ms == 0 || poll(&p, 1, wait_ms) == 0)
			return;
	}
}

// Waits for the child, reading its terminal or pipe if it has one, and
// kills it once the time limit has passed.
bool finished_in_time(pid_t pid, int &status, int reader, std::string &seen)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit);
	for (;;) {
		if (reader >= 0)
			drain(reader, seen, 0);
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

Result run(const Case &c, const std::vector<std::string> &words)
{
	std::FILE *out = scratch("");
	std::FILE *err = scratch("");
	std::FILE *data = scratch(numbers);
	Ends e;
	set_stdin(e, c.in, data);
	set_stdout(e, c.out, out);
	int report[2];
	if (pipe(report) != 0 || fcntl(report[1], F_SETFD, FD_CLOEXEC) != 0)
		throw std::runtime_error(why("pipe"));

	std::vector<char *> argv;
	std::transform(words.begin(), words.end(), std::back_inserter(argv),
		       [](const std::string &w) { return const_cast<char *>(w.c_str()); });
	for (const char *const *a = c.args; *a != nullptr; a++)
		argv.push_back(const_cast<char *>(*a));
	argv.push_back(nullptr);
	const long open_max = sysconf(_SC_OPEN_MAX);
	const int max_fd = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;

	std::fflush(nullptr);
	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error(why("fork"));
	if (pid == 0) {
		close(report[0]);
		e.err = c.stderr_closed ? -1 : fileno(err);
		e.report = report[1];
		become_primes(c, argv.data(), e, max_fd);
	}
	close(report[1]);
	if (e.in >= 0)
		close(e.in);
	if (e.out >= 0)
		close(e.out);

	SetupFailure f{0, 0};
	ssize_t got;
	while ((got = read(report[0], &f, sizeof f)) < 0 && errno == EINTR) {
	}
	close(report[0]);

	Result r;
	std::string seen;
	r.finished = finished_in_time(pid, r.status, e.reader, seen);
	if (e.reader >= 0) {
		drain(e.reader, seen, 1000);
		close(e.reader);
	}
	if (e.feeder >= 0)
		close(e.feeder);
	r.out = c.out == Output::live_tty || c.out == Output::live_pipe ? seen : contents(out);
	r.err = contents(err);
	std::fclose(out);
	std::fclose(err);
	std::fclose(data);

	if (got == static_cast<ssize_t>(sizeof f) && f.stage == stage_seccomp)
		r.skipped = "cannot make close(1) fail here: " +
			    std::string(f.err < 0 ? "no seccomp filter for this platform"
						  : std::strerror(f.err));
	else if (got == static_cast<ssize_t>(sizeof f))
		throw std::runtime_error("cannot run " + words.front() + ": " +
					 std::strerror(f.err));
	return r;
}

// Shows a captured stream so that a failure can be read at a glance.
std::string shown(const std::string &s)
{
	if (s.empty())
		return "(nothing)";
	std::string r = "\"";
	for (char ch : s) {
		if (ch == '\n')
			r += "\\n";
		else if (ch == '\r')
			r += "\\r";
		else
			r += ch;
	}
	return r + "\"";
}

std::string expected_listing(bool windows)
{
	std::ifstream f(EXPECTED_FILE, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	if (!f)
		throw std::runtime_error("cannot read " + std::string(EXPECTED_FILE));
	std::string listing;
	for (char ch : s.str())
		listing += ch == '\n' && windows ? std::string("\r\n") : std::string(1, ch);
	return listing;
}

// The locale a case gives as LC_ALL, or nullptr.
const char *locale_of(const Case &c)
{
	for (const char *const *v = c.env; v != nullptr && *v != nullptr; v++)
		if (std::strncmp(*v, "LC_ALL=", 7) == 0)
			return *v + 7;
	return nullptr;
}

// Why a locale would not change the C library's words for err, or "": a
// locale that is missing, or installed without its translations, would
// pass a program that follows the environment. Asked in a child, which
// ends with _exit: glibc's newlocale() keeps its copy of LOCPATH for good,
// which a leak checker would hold against the harness.
std::string untranslated(const char *name, int err)
{
	std::fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error(why("fork"));
	if (pid == 0) {
		locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
		locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
		if (loc == nullptr || c == nullptr)
			_exit(loc == nullptr ? 2 : 3);
		_exit(std::strcmp(strerror_l(err, loc), strerror_l(err, c)) == 0 ? 1 : 0);
	}
	int status = 0;
	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			throw std::runtime_error(why("waitpid"));
	const int answer = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	if (answer == 0)
		return "";
	if (answer == 1)
		return std::string(name) +
		       " does not translate the C library's messages here (libc-l10n)";
	if (answer == 2)
		return std::string("no locale ") + name +
		       " here (locales, from which the test locale makes it)";
	throw std::runtime_error(std::string("cannot ask the locale C: ") + std::to_string(status));
}

// Why a case means nothing for this program, or "": such a row skips,
// or with --applicable-only is not declared for it at all.
std::string inapplicable(const Case &c, const Program &p)
{
	if (p.windows) {
		if (c.want == Outcome::sigpipe_death)
			return "Windows has no SIGPIPE";
		if (c.want == Outcome::sigxfsz_death)
			return "Windows has no limit on the size of files, nor SIGXFSZ";
		if (c.out == Output::live_tty || c.out == Output::hung_up_tty ||
		    c.out == Output::stopped_tty)
			return "Windows programs have no pseudo-terminals";
		if (c.out == Output::close_fails || c.out == Output::short_file)
			return "a Windows C runtime's close cannot be made to fail";
	}
	if (locale_of(c) != nullptr && c.want == Outcome::write_error && !p.glibc)
		return "the program's C library is not glibc, and has no translations";
	return "";
}

// Why the case cannot be set up here, or "": the row is skipped, with the
// reason. The release build checks at configure that its machine lacks
// none of these, and runs its programs under no valgrind.
std::string unavailable(const Case &c, const Program &p)
{
	if (p.valgrind && c.stderr_closed)
		return "valgrind cannot start without standard error, where it reports";
	const char *locale = locale_of(c);
	if (locale != nullptr && c.want == Outcome::write_error) {
		std::string why_not = untranslated(locale, c.err);
		if (!why_not.empty())
			return why_not;
	}
	if (c.out == Output::full && access("/dev/full", W_OK) != 0)
		return "no /dev/full";
	if (c.out == Output::live_tty || c.out == Output::hung_up_tty ||
	    c.out == Output::stopped_tty) {
		int fd = posix_openpt(O_RDWR | O_NOCTTY);
		if (fd < 0)
			return "no pseudo-terminals";
		close(fd);
	}
	return "";
}

// Why the row skips, or "": no row can run (--skip), or this one cannot
// for this program, or here.
std::string skipped(const Case &c)
{
	if (!skip_all.empty())
		return skip_all;
	const Program &p = program();
	const std::string why_not = inapplicable(c, p);
	return why_not.empty() ? unavailable(c, p) : why_not;
}

testing::AssertionResult ended_as_wanted(const Case &c, int status)
{
	if (c.want == Outcome::sigpipe_death || c.want == Outcome::sigxfsz_death) {
		const int sig = c.want == Outcome::sigpipe_death ? SIGPIPE : SIGXFSZ;
		if (WIFSIGNALED(status) && WTERMSIG(status) == sig)
			return testing::AssertionSuccess();
		return testing::AssertionFailure()
		       << "not ended by " << strsignal(sig) << "; wait status " << status;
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
// gives the reason. Windows has no SIGPIPE, and its C runtime words a
// write to a pipe with no reader as it likes (EINVAL, under wine): any
// reason will do there, as long as it is one line.
testing::AssertionResult stderr_as_wanted(const Case &c, const std::string &err, bool windows)
{
	std::vector<std::string> lines{""};
	if (c.want == Outcome::write_error && windows && c.out == Output::no_reader) {
		const std::string head = diagnostic_head;
		const std::size_t end = err.find("\r\n");
		if (err.compare(0, head.size(), head) == 0 && end > head.size() &&
		    end + 2 == err.size())
			return testing::AssertionSuccess();
		return testing::AssertionFailure() << "standard error " << shown(err)
						   << ", expected " << shown(head + "REASON\r\n");
	}
	if (c.want == Outcome::write_error)
		lines = diagnostics(c.err, windows);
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
	const std::string skip = skipped(c);
	if (!skip.empty())
		GTEST_SKIP() << skip;
	const Program &p = program();
	Result r = run(c, p.words);
	if (!r.skipped.empty())
		GTEST_SKIP() << r.skipped;

	ASSERT_TRUE(r.finished) << "primes did not finish within " << time_limit
				<< " s and was killed";
	EXPECT_TRUE(ended_as_wanted(c, r.status));
	if (c.want == Outcome::listing) {
		EXPECT_EQ(r.out, expected_listing(p.windows)) << "standard output " << shown(r.out);
	}
	// With standard error closed there is nothing to read, only the exit.
	if (!c.stderr_closed) {
		EXPECT_TRUE(stderr_as_wanted(c, r.err, p.windows));
	}
}

// The rows declared: every row, each of which skips where it means
// nothing for the program given when it runs; or, with --applicable-only,
// as in the release build, whose program is fixed, those that mean
// something for it. Where it cannot be read yet, every row, each of which
// then fails.
bool applicable_only = false;

std::vector<Case> declared()
{
	std::vector<Case> rows(std::begin(cases), std::end(cases));
	if (!applicable_only)
		return rows;
	try {
		const Program &p = program();
		rows.erase(
			std::remove_if(rows.begin(), rows.end(),
				       [&p](const Case &c) { return !inapplicable(c, p).empty(); }),
			rows.end());
	} catch (const std::exception &) {
	}
	return rows;
}

INSTANTIATE_TEST_SUITE_P(cli, Primes, testing::ValuesIn(declared()),
			 [](const testing::TestParamInfo<Case> &p) { return p.param.name; });

} // namespace

// usage: cli_test [GOOGLETEST OPTIONS] --binary=PATH --run-limit=SECONDS
//                 [--emulator=WORD]... [--skip=WHY] [--applicable-only]
// Each --emulator gives one word of the command, so a path with blanks
// stays whole: --emulator=qemu-arm --emulator=-cpu --emulator=cortex-a7.
// --skip: every row skips, for WHY (the emulator is missing).
// LOCPATH, where set, is where the German locale is, and is given to
// primes with it.
int main(int argc, char **argv)
{
	// The program is known before GoogleTest declares the rows, which
	// depend on it.
	for (int k = 1; k < argc; k++) {
		const std::string arg = argv[k];
		if (arg.rfind("--binary=", 0) == 0)
			build_binary = arg.substr(9);
		else if (arg.rfind("--emulator=", 0) == 0)
			build_emulator.push_back(arg.substr(11));
		else if (arg.rfind("--skip=", 0) == 0)
			skip_all = arg.substr(7);
		else if (arg == "--applicable-only")
			applicable_only = true;
		else if (arg.rfind("--run-limit=", 0) == 0)
			time_limit = std::strtol(arg.c_str() + 12, nullptr, 10);
		else if (arg.rfind("--gtest_", 0) != 0) {
			std::fprintf(stderr, "cli_test: unknown argument %s\n", argv[k]);
			return 2;
		}
	}
	static std::string locpath;
	if (const char *where = std::getenv("LOCPATH")) {
		locpath = std::string("LOCPATH=") + where;
		noisy_env[std::size(noisy_env) - 2] = locpath.c_str();
	}
	testing::InitGoogleTest(&argc, argv);
	if (testing::GTEST_FLAG(list_tests))
		return RUN_ALL_TESTS();
	if (time_limit <= 0) {
		std::fprintf(stderr, "cli_test: give --run-limit=SECONDS, a run's time limit\n");
		return 2;
	}
	const int status = RUN_ALL_TESTS();
	// A filter that matches no row would pass for a run that found nothing
	// wrong.
	if (status == 0 && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
		std::fprintf(stderr, "cli_test: no row matches the filter\n");
		return 1;
	}
	return status;
}

// SPDX-License-Identifier: MIT
// Runs a program of the project as a caller would, and collects what it did.
// One implementation for each kind of system, chosen by the build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a program wrote to its stdout and stderr, and how it ended.
struct transcript {
  std::string out;
  std::string err;
  int status = -1; // the exit status; on POSIX, 128 + the signal that ended it
};

// A signal that a memory fault raises, which a test sends the program.
enum class signal_sent { none, segv, bus };

// What a program's stdin is.
enum class source {
  file,      // a regular file holding the input
  pipe,      // a pipe holding the input, its writing end closed
  closed,    // nothing: descriptor 0 is closed, and on POSIX systems no
             // library is preloaded (LD_PRELOAD), which could take it
  directory, // a directory, which cannot be read
};

// How a program is started. The first group says what run_program gives
// it as stdin and stdout; the rest holds for every start. A limit of -1
// is none. The fields stand in groups of meaning, which designated
// initialisers follow, not in the order that packs them best.
struct setup { // NOLINT(clang-analyzer-optin.performance.Padding)
  std::vector<std::string> args = {}; // arguments after the program's name
  bool full_stdout = false;           // stdout on /dev/full
  source stdin_is = source::file;
  bool writer_open = false; // a pipe on stdin keeps a writer while the
                            // program runs, so it never ends
  bool reader_gone = false; // stdout a pipe whose reader has closed it

  bool sigpipe_ignored = false; // started with SIGPIPE ignored, not default
  long stack_kib = -1;          // soft and hard stack limit
  bool fixed_layout = false;    // address-space randomisation off
  long address_mib = -1;        // limit on the address space
  // SIGSEGV and SIGBUS as the program inherits them: ignored; or blocked,
  // and each sent to the process already.
  bool faults_ignored = false;
  bool faults_pending = false;
  signal_sent sent = signal_sent::none; // sent again and again as it runs
  // The size of a file that the program writes, soft and hard: going over
  // it ends the program by SIGXFSZ, unless that signal is ignored, when
  // the write fails instead.
  long file_size = -1;
  bool xfsz_ignored = false;
  // The descriptors the program may open, soft, and hard where >= 0 (else
  // as the soft limit); nothing else that the tests hold is left open.
  long open_files = -1;
  long open_files_hard = -1;
  int inherited = 0; // descriptors inherited beyond the standard three,
                     // each on /dev/null, from 4 up
  // No thread can be started: as nobody, where the tests run as root,
  // allowed one process. A program that the user nobody cannot reach
  // then ends with status 125.
  bool no_thread = false;
  // System calls that fail at once with the errno denied_with, as a
  // sandbox's filter makes them fail: those of denied where their first
  // argument is a standard descriptor, 0, 1 or 2; those of denied_any
  // always. The numbers are the system's own (SYS_...).
  // denied_back: as denied, where also the second argument is negative, as
  // a seek back's is.
  std::vector<long> denied = {};
  std::vector<long> denied_any = {};
  std::vector<long> denied_back = {};
  int denied_with = 0;
};

// Starts exe with in on its stdin and waits for it to end. In a cross build
// whose programs need an emulator, the emulator runs exe.
transcript run_program(const std::string &exe, const std::string &in,
                       const setup &how = {});

// Starts each of exes in turn, without arguments, on one stdin that holds
// in, as a file or a pipe (from), and returns what each did; rest is what
// stdin held after the last.
std::vector<transcript> run_in_turn(const std::vector<std::string> &exes,
                                    const std::string &in, source from,
                                    std::string &rest);

// Starts each of exes in turn, without arguments, on one pipe, and returns
// what each did; rest is what the pipe held after the last. The pipe holds
// pieces[0] when the first starts; each later piece is written once the
// first has taken all that the pipe held and waits for more, and the
// writer closes the pipe after the last piece. An empty piece writes
// nothing: the pipe is closed while the program waits.
std::vector<transcript>
run_on_paused_pipe(const std::vector<std::string> &exes,
                   const std::vector<std::string> &pieces, std::string &rest);

// The words that start exe here: those of the emulator that a cross build
// runs its programs under, if any, then exe.
std::vector<std::string> command_for(const std::string &exe);

// Returns why this system cannot start a program the way how asks, or an
// empty string when it can.
std::string unsupported(const setup &how);

// Returns lines as a program's standard stream in text mode writes them: on
// systems that end a line with a carriage return and a line feed, each "\n"
// becomes "\r\n".
std::string text_mode(std::string_view lines);

// Whether this system lets the harness tell when a program waits on its
// stdin, as run_on_paused_pipe needs.
bool sees_waits();

// Throws, saying that the harness cannot do what, with the system's reason
// for the last failure, unless ok.
void check(bool ok, const char *what);

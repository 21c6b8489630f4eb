// SPDX-License-Identifier: MIT
// Runs a program of the project as a caller would, and collects what it did.
// One implementation for each kind of system, chosen by the build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct outcome {
  std::string out;
  std::string err;
  int status = -1; // the exit status; on POSIX, 128 + the signal that ended it
};

// A signal that a memory fault raises.
enum class fault { none, segv, bus };

// What a program's stdin is.
enum class source {
  file,      // a regular file holding the input
  pipe,      // a pipe holding the input, its writing end closed
  closed,    // nothing: descriptor 0 is closed, and on POSIX systems no
             // library is preloaded (LD_PRELOAD), which could take it
  directory, // a directory, which cannot be read
};

struct setup {
  std::vector<std::string> args; // arguments after the program's name
  bool full_stdout = false;      // stdout on /dev/full
  source stdin_is = source::file;
  bool writer_open = false;     // a pipe on stdin keeps a writer while
                                // the program runs, so it never ends
  bool reader_gone = false;     // stdout a pipe whose reader has closed it
  bool sigpipe_ignored = false; // started with SIGPIPE ignored, not default
  long stack_kib = -1;          // soft and hard stack limit, if >= 0
  bool fixed_layout = false;    // address-space randomisation off
  long address_mib = -1;        // limit on the address space, if >= 0
  // SIGSEGV and SIGBUS as the program inherits them: ignored; or blocked,
  // and each sent to the process already.
  bool faults_ignored = false;
  bool faults_pending = false;
  fault sent = fault::none; // sent to the program again and again as it runs
};

// Starts exe with in on its stdin and waits for it to end. In a cross build
// whose programs need an emulator, the emulator runs exe.
outcome run_program(const std::string &exe, const std::string &in,
                    const setup &how = {});

// Starts each of exes in turn, without arguments, on one stdin that holds
// in, as a file or a pipe (from), and returns what each did; rest is what
// stdin held after the last.
std::vector<outcome> run_in_turn(const std::vector<std::string> &exes,
                                 const std::string &in, source from,
                                 std::string &rest);

// Starts each of exes in turn, without arguments, on one pipe, and returns
// what each did; rest is what the pipe held after the last. The pipe holds
// pieces[0] when the first starts; each later piece is written once the
// first has taken all that the pipe held and waits for more, and the
// writer closes the pipe after the last piece. An empty piece writes
// nothing: the pipe is closed while the program waits.
std::vector<outcome> run_on_paused_pipe(const std::vector<std::string> &exes,
                                        const std::vector<std::string> &pieces,
                                        std::string &rest);

// The words that start exe here: those of the emulator that a cross build
// runs its programs under, if any, then exe.
std::vector<std::string> command_for(const std::string &exe);

// Whether this system lets a child turn address-space randomisation off.
bool can_fix_layout();

// Returns why this system cannot start a program the way how asks, or an
// empty string when it can.
std::string unsupported(const setup &how);

// Returns lines as a program's standard stream in text mode writes them: on
// systems that end a line with a carriage return and a line feed, each "\n"
// becomes "\r\n".
std::string text_mode(std::string_view lines);

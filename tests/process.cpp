/*
 * Runs one program to its end with its standard streams on temporary files, and returns what it
 * wrote and how it ended. The input is written before the fork. The output is read only after
 * waitpid, so neither process drains a pipe for the other.
 */
#include "process.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string slurp(std::FILE *f) {
  std::string s;
  // The child wrote through the same file offset, which now stands after its output.
  std::rewind(f);
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;)
    s.append(buf, got);
  return s;
}

} // namespace

outcome run_program(const std::string &exe, const std::string &in,
                    const setup &how) {
  std::FILE *fin = std::tmpfile();
  std::FILE *fout = std::tmpfile();
  std::FILE *ferr = std::tmpfile();
  std::fwrite(in.data(), 1, in.size(), fin);
  std::fflush(fin);
  std::rewind(fin);

  std::vector<char *> argv{const_cast<char *>(exe.c_str())};
  for (const std::string &a : how.args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    int out = fileno(fout);
    if (how.full_stdout)
      out = open("/dev/full", O_WRONLY);
    dup2(fileno(fin), 0);
    dup2(out, 1);
    dup2(fileno(ferr), 2);
    if (how.stack_kib >= 0) {
      const rlimit rl{rlim_t(how.stack_kib) << 10, rlim_t(how.stack_kib) << 10};
      setrlimit(RLIMIT_STACK, &rl);
    }
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);

  outcome o;
  o.out = slurp(fout);
  o.err = slurp(ferr);
  // Exit status 3 gives 3; death by signal 9 gives 128 + 9 = 137.
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  std::fclose(fin);
  std::fclose(fout);
  std::fclose(ferr);
  return o;
}

// SPDX-License-Identifier: MIT
// Both programs writing their line to a file that cannot take all of it:
// a full file system, a quota, a reservation the file system cannot make
// and an undo it is denied, a file written at an offset inside its data or
// appended to by another writer meanwhile, and a file opened O_DIRECT.
#include "process_posix.h"
#include "system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string binomial = BINOMIAL_PATHS;
const std::string recursive = RECURSIVE_PATHS;

std::string program_name(const std::string &exe) {
  return exe.substr(exe.rfind('/') + 1);
}

// All that fd holds, from its start, its offset left as it was.
std::string contents(int fd) {
  struct stat st {};
  check(fstat(fd, &st) == 0, "tell a file's size");
  std::string s(std::size_t(st.st_size), '\0');
  check(pread(fd, s.data(), s.size(), 0) == ssize_t(s.size()), "read a file");
  return s;
}

// Writes what into a file of this name in the folder root, and returns it
// open as flags say, closed on exec.
int file_in(int root, const char *name, const std::string &what, int flags) {
  const int fd = openat(root, name, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  check(fd >= 0, "make a file");
  put(fd, what);
  check(fcntl(fd, F_SETFL, flags) == 0, "set a file's flags");
  return fd;
}

// Writes text to the file at path; false where it cannot.
bool write_to(const char *path, const std::string &text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const bool ok =
      fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (fd >= 0)
    close(fd);
  return ok;
}

// A mount namespace of the calling process's own, and a user namespace too
// where it is not root, with a tmpfs of 8 KiB (two pages) mounted over
// /tmp there; 0, or the errno of the step that failed.
int mount_tiny() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0)
    return errno;
  if (uid != 0 &&
      (!write_to("/proc/self/setgroups", "deny") ||
       !write_to("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
       !write_to("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
    return errno;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/tmp", "tmpfs", 0, "size=8k,mode=0700") != 0)
    return errno;
  return 0;
}

// In a child: mount_tiny, and the root of its tmpfs sent back over s, or
// why not.
int hand_tiny(int s) {
  const int e = mount_tiny();
  const int root = e == 0 ? open("/tmp", O_PATH | O_DIRECTORY) : -1;
  hand(s, root, e != 0 ? e : errno);
  return 0;
}

// A file system of this test's own that holds two pages, 8 KiB: a tmpfs
// that a child mounts in a mount namespace of its own and hands back; it
// stays, detached, as long as its root is open. Or why none can be had.
struct tiny {
  int root = -1;
  std::string why;
};

tiny tiny_fs() {
  tiny t;
  int s[2];
  check(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, s) == 0,
        "make a socket pair");
  const pid_t pid = fork_to([&] { return hand_tiny(s[1]); });
  close(s[1]);
  int e = 0;
  t.root = taken(s[0], e);
  close(s[0]);
  (void)wait_for(pid);
  if (t.root < 0)
    t.why = std::string("no tmpfs of 8 KiB can be mounted here: ") +
            std::strerror(e);
  return t;
}

const std::string filler(4096, 'f'); // one page of the two

// The calls that ftruncate(2) may be made with.
const std::vector<long> truncate_calls = {
    SYS_ftruncate,
#ifdef SYS_ftruncate64
    SYS_ftruncate64,
#endif
};

// Where the line goes in the file that the test hands the program.
enum class at {
  end,    // opened O_APPEND, its offset at 0, as >> gives it
  offset, // its offset at its end, as > or a program before leaves it
  inside, // its offset inside its data, as 1<>file gives it
};

// The fields stand in groups of meaning, which the table follows, not in
// the order that packs them best.
struct full_case { // NOLINT(clang-analyzer-optin.performance.Padding)
  const char *name;
  const std::string *exe;
  std::string in;
  bool to_stderr; // the file is stderr, else stdout, and the other a pipe
  at where;
  std::size_t held;         // bytes of the file before the run
  std::vector<long> denied; // calls on the standard descriptors that fail
  int with;                 // and their errno
  std::string file;         // what the file holds after the run, past held
  std::string other;        // what the other stream gets
  int status;
};

// A file on a file system that has room for part of the line at most: the
// line goes whole, or not at all, wherever that can be told. Its room is
// reserved first, so that the file system refuses what does not fit: a
// test where the undo is denied shows that the reservation alone keeps the
// file whole. Where the file system cannot reserve, a write that fails
// part-way is undone where the line was the last thing written to the
// file; never where it went over the file's data.
TEST(full_file_system, line_written_whole_or_not_at_all) {
  const std::string full = "write error: No space left on device\n";
  const std::vector<long> reserving = {SYS_fallocate};
  std::vector<long> both = truncate_calls;
  both.push_back(SYS_fallocate);
  const full_case cases[] = {
      // As the system has it, under an emulator too: reserved, or undone.
      {"as_it_is",
       &binomial,
       "16 17",
       false,
       at::end,
       4090,
       {},
       0,
       "",
       "binomial_paths: " + full,
       1},
      {"as_it_is_fits",
       &recursive,
       "10 10",
       false,
       at::offset,
       4089,
       {},
       0,
       "184756\n",
       "",
       0},
      // Reserved, the undo denied.
      {"appended", &binomial, "16 17", false, at::end, 4090, truncate_calls,
       EPERM, "", "binomial_paths: " + full, 1},
      {"at_the_offset", &recursive, "10 10", false, at::offset, 4090,
       truncate_calls, EPERM, "", "recursive_paths: " + full, 1},
      {"inside", &binomial, "16 17", false, at::inside, 4094, truncate_calls,
       EPERM, "", "binomial_paths: " + full, 1},
      {"diagnostic", &recursive, "x", true, at::end, 4090, truncate_calls,
       EPERM, "", "", 2},
      {"fits", &binomial, "16 17", false, at::end, 4085, truncate_calls, EPERM,
       "1166803110\n", "", 0},
      // The reservation unsupported: undone.
      {"appended_undone", &binomial, "16 17", false, at::end, 4090, reserving,
       EOPNOTSUPP, "", "binomial_paths: " + full, 1},
      {"at_the_offset_undone", &recursive, "10 10", false, at::offset, 4090,
       reserving, EOPNOTSUPP, "", "recursive_paths: " + full, 1},
      {"diagnostic_undone", &binomial, "x", true, at::end, 4090, reserving,
       EOPNOTSUPP, "", "", 2},
      {"fits_unreserved", &recursive, "10 10", false, at::offset, 4089,
       reserving, EOPNOTSUPP, "184756\n", "", 0},
      // Over the file's data: what was written stays.
      {"inside_unreserved", &binomial, "16 17", false, at::inside, 4094,
       reserving, EOPNOTSUPP, "116680", "binomial_paths: " + full, 1},
      // Neither reserved nor undone: the write's error still tells.
      {"neither", &recursive, "10 10", false, at::end, 4090, both, EOPNOTSUPP,
       "184756", "recursive_paths: " + full, 1},
  };
  std::string skipped;
  for (const auto &c : cases) {
    const setup how{.denied = c.denied, .denied_with = c.with};
    if (std::string why = unsupported(how); !why.empty()) {
      skipped = std::move(why);
      continue;
    }
    const tiny fs = tiny_fs();
    if (fs.root < 0)
      GTEST_SKIP() << fs.why;
    close(file_in(fs.root, "filler", filler, O_RDWR));
    const std::string held(c.held, 'a');
    const int f = file_in(fs.root, "out", held,
                          O_RDWR | (c.where == at::end ? O_APPEND : 0));
    // The line crosses into the second page, which the filler holds.
    const off_t offset = c.where == at::end      ? 0
                         : c.where == at::inside ? 4090
                                                 : off_t(c.held);
    ASSERT_EQ(lseek(f, offset, SEEK_SET), offset) << c.name;
    struct statvfs v {};
    ASSERT_EQ(fstatvfs(f, &v), 0);
    ASSERT_EQ(v.f_bavail, 0U) << c.name << ": the file system has room";
    int other[2];
    ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
    const int in = pipe_holding(c.in);
    const pid_t pid = start(
        *c.exe, {in, c.to_stderr ? other[1] : f, c.to_stderr ? f : other[1]},
        how);
    close(other[1]);
    EXPECT_EQ(wait_for(pid), c.status) << c.name;
    EXPECT_EQ(read_all(other[0]), c.other) << c.name;
    const std::string before =
        c.where == at::inside ? held.substr(0, 4090) : held;
    const std::string after = contents(f);
    EXPECT_EQ(after.substr(0, std::min(after.size(), before.size())), before)
        << c.name;
    EXPECT_EQ(after.substr(std::min(after.size(), before.size())),
              c.where == at::inside && c.file.empty() ? held.substr(4090)
                                                      : c.file)
        << c.name;
    // Set back, the offset is where the line was to go.
    if (c.status != 0 && c.file.empty()) {
      EXPECT_EQ(lseek(f, 0, SEEK_CUR), offset) << c.name;
    }
    for (const int fd : {f, in, other[0], fs.root})
      close(fd);
  }
  if (!skipped.empty())
    GTEST_SKIP() << "the rows that deny calls: " << skipped;
}

// A quota that has no room for the line refuses its reservation: nothing
// is written, and the program says why.
TEST(quota, line_refused_unwritten) {
  const setup how{.denied = {SYS_fallocate}, .denied_with = EDQUOT};
  if (const std::string why = unsupported(how); !why.empty())
    GTEST_SKIP() << why;
  for (const std::string *exe : {&binomial, &recursive}) {
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    put(fileno(f), "abc\n");
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int in = pipe_holding("2 3");
    const pid_t pid = start(*exe, {in, fileno(f), err[1]}, how);
    close(err[1]);
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(read_all(err[0]), program_name(*exe) + ": write error: " +
                                    std::strerror(EDQUOT) + "\n");
    EXPECT_EQ(contents(fileno(f)), "abc\n");
    (void)std::fclose(f);
    close(err[0]);
    close(in);
  }
}

// Runs exe on fds as start does, with each fallocate(2) that it makes on a
// standard descriptor held until meanwhile has run, then failed with
// EOPNOTSUPP, as on a file system that cannot reserve. Returns the
// program's status, or -1 with why set where no such filter can be had.
int run_held(const std::string &exe, standard fds,
             const std::function<void()> &meanwhile, std::string &why) {
  int listener = -1;
  const pid_t pid = fork_held([&] { return wait_for(start(exe, fds)); },
                              {SYS_fallocate}, {}, listener, why);
  if (listener < 0) {
    (void)wait_for(pid);
    return -1;
  }
  const bool served = serve(listener, pid, [&](long) {
    meanwhile();
    return EOPNOTSUPP;
  });
  // Closed, the listener fails each call it would hold at once.
  close(listener);
  const int status = wait_for(pid);
  if (served)
    return status;
  why = "no pidfd here to watch the program's end";
  return -1;
}

// A file appended to by another writer between the moment the program
// measured it and its write, which fails part-way: the file did not grow
// by the line's bytes alone, so nothing is cut, and the other writer's
// bytes stay.
TEST(full_file_system, another_writers_bytes_never_cut) {
  if (const std::string why = unsupported({.denied = {SYS_fallocate}});
      !why.empty())
    GTEST_SKIP() << why;
  const tiny fs = tiny_fs();
  if (fs.root < 0)
    GTEST_SKIP() << fs.why;
  close(file_in(fs.root, "filler", filler, O_RDWR));
  const std::string held(4090, 'a');
  const int f = file_in(fs.root, "out", held, O_RDWR | O_APPEND);
  const int other = openat(fs.root, "out", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const int in = pipe_holding("16 17");
  std::string why;
  const int status = run_held(
      binomial, {in, f, err[1]}, [&] { put(other, "xyz"); }, why);
  close(err[1]);
  if (status == -1)
    GTEST_SKIP() << why;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_all(err[0]),
            "binomial_paths: write error: No space left on device\n");
  EXPECT_EQ(contents(f), held + "xyz116");
  for (const int fd : {f, other, in, err[0], fs.root})
    close(fd);
}

// A file opened O_DIRECT takes only writes aligned as its file system asks,
// where it asks: a line never is, and is refused unwritten with the
// system's reason. Where the file system takes any write so, the line is
// written.
TEST(direct_output, line_refused_unwritten_or_written) {
  std::FILE *probe = std::tmpfile();
  ASSERT_NE(probe, nullptr);
  const int flags = fcntl(fileno(probe), F_GETFL);
  if (flags < 0 || fcntl(fileno(probe), F_SETFL, flags | O_DIRECT) != 0)
    GTEST_SKIP() << "files here cannot be opened O_DIRECT";
  const bool aligned_only = write(fileno(probe), "ab\n", 3) < 0;
  const int e = errno;
  (void)std::fclose(probe);
  for (const std::string *exe : {&binomial, &recursive}) {
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fcntl(fileno(f), F_SETFL, flags | O_DIRECT), 0);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int in = pipe_holding("2 3");
    const pid_t pid = start(*exe, {in, fileno(f), err[1]});
    close(err[1]);
    EXPECT_EQ(wait_for(pid), aligned_only ? 1 : 0);
    EXPECT_EQ(read_all(err[0]),
              aligned_only ? program_name(*exe) +
                                 ": write error: " + std::strerror(e) + "\n"
                           : "");
    EXPECT_EQ(contents(fileno(f)), aligned_only ? "" : "10\n");
    (void)std::fclose(f);
    close(err[0]);
    close(in);
  }
}

} // namespace

/* The floor of a polling pass: only the system calls a pass needs, getdents64 for each folder and
 * one statx (modification time) for each regular file, over a tree, PASSES times.
 *   pollpass_floor DIR [PASSES]      prints the files seen in a pass */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct linux_dirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static long files;
static long long sum; /* keeps the times in use */

static void pass(int fd) {
  char buf[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      struct linux_dirent64* e = (struct linux_dirent64*)(buf + off);
      off += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (e->d_type == DT_DIR) {
        int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          pass(child);
          close(child);
        }
      } else if (e->d_type == DT_REG) {
        struct statx st;
        if (statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_TYPE, &st) == 0) {
          ++files;
          sum += st.stx_mtime.tv_sec + st.stx_mtime.tv_nsec;
        }
      }
    }
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DIR [PASSES]\n", argv[0]);
    return 2;
  }
  int passes = argc > 2 ? atoi(argv[2]) : 1;
  for (int i = 0; i < passes; ++i) {
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[1]);
      return 1;
    }
    files = 0;
    pass(fd);
    close(fd);
  }
  printf("%ld %lld\n", files, sum & 1);
  return 0;
}

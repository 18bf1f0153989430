/* The floor of reading a burst: one inotify watch on a folder (the events Tolvane asks for), each
 * read followed by 5 ms in which further events gather, until the event of the last file of the
 * burst. Says "ready" on stdout once it watches, and at the end the events it read and its own
 * CPU seconds (user + system).
 *   inotify_floor DIR LASTNAME */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s DIR LASTNAME\n", argv[0]);
    return 2;
  }
  int fd = inotify_init1(IN_CLOEXEC);
  const unsigned mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (fd < 0 || inotify_add_watch(fd, argv[1], mask) < 0) {
    perror(argv[1]);
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  static char buf[65536] __attribute__((aligned(8)));
  long events = 0;
  int done = 0;
  const struct timespec gather = {0, 5000000};
  while (!done) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (char* at = buf; at < buf + n;) {
      const struct inotify_event* e = (const struct inotify_event*)at;
      at += sizeof *e + e->len;
      ++events;
      if ((e->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) && e->len && strcmp(e->name, argv[2]) == 0) done = 1;
    }
    if (!done) nanosleep(&gather, NULL);
  }
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  printf("%ld %.4f\n", events,
         u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6);
  return 0;
}

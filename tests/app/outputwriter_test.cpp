// The console's output writer against real pipes that nobody reads, that are read late, and whose
// reader has gone.
#include "app/outputwriter.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QByteArrayList>
#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "testenv.h"

namespace {

// A pipe of one page (full after 4 KiB) whose ends close with the object.
struct TPipe {
  TPipe() {
    EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0);
    ::fcntl(fd[1], F_SETPIPE_SZ, 4096);
  }
  ~TPipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // Reads what has arrived (without waiting) and adds it to got.
  void take() {
    char buf[8192];
    struct pollfd p = {fd[0], POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(fd[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, n);
    }
  }
  // Reads until pred() holds (false when it does not come).
  bool takeUntil(const std::function<bool()>& pred) {
    return testenv::waitFor([&] {
      take();
      return pred();
    });
  }
  int fd[2] = {-1, -1};
  QByteArray got;
};

// Line i, 100 bytes with its line end.
QByteArray line(int i) { return QByteArray::number(i).rightJustified(99, '.') + '\n'; }

// Fills a pipe with whole lines until it takes no more (writes of one line are whole or none)
// and returns what was written.
QByteArray fill(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  QByteArray written;
  for (int i = 0;; ++i) {
    const QByteArray l = "filler " + line(i);
    if (::write(fd, l.constData(), size_t(l.size())) != l.size()) break;
    written += l;
  }
  ::fcntl(fd, F_SETFL, flags);
  return written;
}

QByteArrayList linesOf(const QByteArray& text) {
  QByteArrayList lines = text.split('\n');
  lines.removeLast();  // after the last line end: nothing, or a line cut short
  return lines;
}

QByteArray droppedMessage(quint64 lines) {
  return "Standard output was not read: " + QByteArray::number(lines) + " lines were dropped\n";
}

// Lines past the buffer are dropped and counted; the count is said once the output has taken
// the lines before them, and the lines after them follow.
TEST(OutputWriter, LinesPastTheBufferAreDroppedAndCountedWhenTheOutputTakesAgain) {
  TPipe out, err;
  // The pipe is full before the writer starts, so its first write waits and every line the
  // buffer cannot take comes after all it took (a writer that got some lines out first would put
  // the gap in the middle).
  const QByteArray filled = fill(out.fd[1]);
  TOutputWriter writer(
      out.fd[1], err.fd[1], [](int) { ADD_FAILURE() << "output failed"; }, 64 * 1024);
  constexpr int kLines = 2000;  // 200 kB, where the buffer takes 64 kB
  for (int i = 0; i < kLines; ++i) writer.write(line(i), 1);
  const quint64 dropped = writer.droppedLines();
  ASSERT_GT(dropped, 0u);
  const int kept = kLines - int(dropped);
  ASSERT_TRUE(out.takeUntil([&] { return linesOf(out.got.mid(filled.size())).size() >= kept; }));
  err.take();
  EXPECT_EQ(err.got, QByteArray());  // nothing said while no line after the gap was written

  writer.write("after the gap\n", 1);
  ASSERT_TRUE(out.takeUntil([&] { return out.got.endsWith("after the gap\n"); }));
  ASSERT_TRUE(err.takeUntil([&] { return !err.got.isEmpty(); }));
  EXPECT_EQ(err.got, droppedMessage(dropped));
  QByteArray expected = filled;
  for (int i = 0; i < kept; ++i) expected += line(i);
  EXPECT_EQ(out.got, expected + "after the gap\n");

  writer.finish(std::chrono::milliseconds(1000));
  err.take();
  EXPECT_EQ(err.got, droppedMessage(dropped));  // said once
}

// At the end a write nobody takes is interrupted after the time to drain; what was not written
// is counted on the error output.
TEST(OutputWriter, FinishEndsAWriteNobodyTakesAndCountsTheLinesNotWritten) {
  TPipe out, err;
  TOutputWriter writer(out.fd[1], err.fd[1], [](int) { ADD_FAILURE() << "output failed"; });
  constexpr int kLines = 1000;
  for (int i = 0; i < kLines; ++i) writer.write(line(i), 1);
  EXPECT_EQ(writer.droppedLines(), 0u);  // 100 kB fit into the buffer
  writer.finish(std::chrono::milliseconds(50));
  out.take();
  err.take();
  const int written = int(linesOf(out.got).size());
  EXPECT_LT(written, kLines);
  EXPECT_EQ(err.got, droppedMessage(quint64(kLines - written)));
}

// A reader that has gone ends the writing: the failure is told once, later lines are not
// counted as dropped.
TEST(OutputWriter, OutputWhoseReaderHasGoneIsToldOnce) {
  std::signal(SIGPIPE, SIG_IGN);
  TPipe out, err;
  ::close(out.fd[0]);
  out.fd[0] = -1;
  std::atomic<int> failures{0}, error{0};
  TOutputWriter writer(out.fd[1], err.fd[1], [&](int e) {
    error = e;
    ++failures;
  });
  writer.write(line(1), 1);
  ASSERT_TRUE(testenv::waitFor([&] { return failures.load() > 0; }));
  EXPECT_EQ(error.load(), EPIPE);
  writer.write(line(2), 1);
  writer.finish(std::chrono::milliseconds(1000));
  EXPECT_EQ(failures.load(), 1);
  err.take();
  EXPECT_EQ(err.got, QByteArray());
}

}  // namespace

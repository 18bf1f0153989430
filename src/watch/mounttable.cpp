/*
 * Parses /proc/self/mountinfo into one TMount per line: device, unescaped mount point, options and
 * type. mountOf, isPseudoDevice and recordsEveryAccess all answer from that one list, which is
 * never refreshed after parsing.
 */
#include "watch/mounttable.h"

#include <sys/sysmacros.h>
#include <QFile>
#include <algorithm>

namespace {
// Mount points escape blanks, tabs, line feeds and backslashes as "\ooo".
QByteArray unescape(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    // The escape is taken only when three characters follow the backslash. If they are not octal,
    // the backslash is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      // Read in base 8: "040" gives 32, a blank.
      const int v = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out += char(v);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Whether path lies in the folder point (or is it).
bool isUnder(const QByteArray& path, const QByteArray& point) {
  if (point == "/") return path.startsWith('/');
  // at() is reached only when path is longer than point. For example, "/mnt2/x" is not under
  // "/mnt", because the character at 4 is '2'.
  return path == point || (path.startsWith(point) && path.at(point.size()) == '/');
}
}  // namespace

TMountTable TMountTable::read() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  // An unreadable file gives an empty table: mountOf then returns null and isPseudoDevice returns
  // false.
  if (!file.open(QIODevice::ReadOnly)) return TMountTable();
  return parse(file.readAll());
}

TMountTable TMountTable::parse(const QByteArray& mountinfo) {
  // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the device is field 3, the
  // mount point field 5, the mount's options field 6; the type is the first field after " - ".
  TMountTable table;
  for (const QByteArray& line : mountinfo.split('\n')) {
    // The optional fields vary in number, so the type is found after " - " and not by counting
    // fields.
    const qsizetype dash = line.indexOf(" - ");
    if (dash < 0) continue;
    const QByteArrayList fields = line.left(dash).split(' ');
    if (fields.size() < 6) continue;
    // "98:0" splits into major 98 and minor 0; any other shape skips the line.
    const QByteArrayList device = fields[2].split(':');
    if (device.size() != 2) continue;
    TMount mount;
    mount.Device = makedev(device[0].toUInt(), device[1].toUInt());
    mount.Point = unescape(fields[4]);
    mount.Options = fields[5].split(',');
    // value(0) gives an empty type when nothing follows the dash.
    mount.Type = line.mid(dash + 3).split(' ').value(0);
    table.FMounts.push_back(std::move(mount));
  }
  return table;
}

const TMount* TMountTable::mountOf(const QByteArray& realPath) const {
  const TMount* best = nullptr;
  for (const TMount& m : FMounts)
    if (isUnder(realPath, m.Point) && (!best || m.Point.size() >= best->Point.size())) best = &m;
  return best;
}

bool TMountTable::isPseudoType(const QByteArray& type) {
  static const char* const kPseudo[] = {"proc",    "sysfs",   "devtmpfs", "devpts",    "cgroup",
                                        "cgroup2", "debugfs", "tracefs",  "securityfs"};
  return std::any_of(std::begin(kPseudo), std::end(kPseudo), [&](const char* p) { return type == p; });
}

bool TMountTable::isPseudoDevice(dev_t device) const {
  // A device is pseudo if any of its mounts has a pseudo type.
  return std::any_of(FMounts.begin(), FMounts.end(),
                     [&](const TMount& m) { return m.Device == device && isPseudoType(m.Type); });
}

bool TMountTable::recordsEveryAccess(const TMount& mount) {
  // Options are compared as whole entries, so "strictatime", or no atime option at all, counts as
  // recording.
  return !mount.Options.contains("relatime") && !mount.Options.contains("noatime");
}

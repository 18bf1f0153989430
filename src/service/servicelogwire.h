// The bytes of the service log channel, shared by the service's server and the desktop's client.
// Lines end in CR LF; texts are 7-bit ASCII, with "?" for every other character; counts and
// lengths are 32-bit signed big-endian integers. The bounds keep either side from taking
// without end what a peer sends: past them the connection is closed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class TServiceSettings;

constexpr quint16 kServiceLogDefaultPort = 15999;
constexpr qint32 kServiceLogMaxCount = 1000;         // lines of one CurrentLog
constexpr qint32 kServiceLogMaxLength = 64 * 1024;   // bytes of one text
constexpr int kServiceLogMaxCommandLine = 4 * 1024;  // bytes of one command or reply line
constexpr int kServiceLogReplyTimeoutMs = 5000;
constexpr int kServiceLogMaxQueuedLines = 10000;

// The port both sides use: the store's Port when the store was found and holds one above 0,
// else 15999.
quint16 serviceLogPort(const TServiceSettings& settings);

// A live-log line as the channel sends it: 7-bit ASCII with "?" for each other character (a
// character outside the Basic Multilingual Plane is one "?"), CR and LF also "?" so a line never
// breaks the framing of CurrentLog, cut to 64 KiB.
QByteArray serviceLogWireText(QStringView text);
// Received bytes as text: every byte above 127 is "?".
QString serviceLogText(QByteArrayView bytes);
// 32-bit signed big-endian.
QByteArray serviceLogInt(qint32 value);
qint32 serviceLogIntAt(const char* bytes);
// The leading three-digit code of a reply line, 0 when there is none (any code is accepted).
int serviceLogReplyCode(QByteArrayView line);

// The next line of received bytes, from *pos: wlLine with the line (without its LF or CR LF) in
// *line and *pos moved past it; wlMore when its end has not arrived yet; wlTooLong when it holds,
// or will hold, more than bound bytes.
enum class TWireLine { wlMore, wlLine, wlTooLong };
TWireLine serviceLogTakeLine(const QByteArray& input, qsizetype* pos, qsizetype bound, QByteArray* line);

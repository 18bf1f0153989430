// The program's version: the four numbers of the project version, and the short text shown to
// users ("1.0", "1.2.3", or all four numbers when the build number is not 0).
#pragma once

#include <QString>
#include <array>

std::array<int, 4> programVersionNumbers();
QString programVersionText();
// The rule behind programVersionText, for any four numbers.
QString versionTextOf(int major, int minor, int release, int build);

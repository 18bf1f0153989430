// The colours and measures the ribbon's parts draw with: a light, flat ribbon with blue accents
// and an amber contextual tab group.
#pragma once

#include <QColor>

namespace ribbonpalette {
// Each call returns a new opaque QColor, so a caller that changes its copy does not affect other
// parts. TRibbonGroup::paintEvent uses groupLabel() for the group's label and separator() for its
// right-hand line.
inline QColor background() { return QColor(0xf3, 0xf3, 0xf3); }
inline QColor panel() { return QColor(0xfc, 0xfc, 0xfc); }
inline QColor border() { return QColor(0xd2, 0xd2, 0xd2); }
inline QColor groupLabel() { return QColor(0x5f, 0x5f, 0x5f); }
inline QColor separator() { return QColor(0xdd, 0xdd, 0xdd); }
inline QColor text() { return QColor(0x26, 0x26, 0x26); }
inline QColor disabledText() { return QColor(0xa6, 0xa6, 0xa6); }
inline QColor hover() { return QColor(0xe1, 0xed, 0xfa); }
inline QColor hoverBorder() { return QColor(0xa4, 0xc6, 0xec); }
inline QColor pressed() { return QColor(0xc8, 0xdd, 0xf5); }
inline QColor pressedBorder() { return QColor(0x72, 0xa3, 0xdc); }
inline QColor accent() { return QColor(0x1f, 0x5f, 0xa8); }
inline QColor accentHover() { return QColor(0x2d, 0x72, 0xc0); }
inline QColor context() { return QColor(0xe8, 0x9a, 0x0c); }
inline QColor contextLight() { return QColor(0xfd, 0xed, 0xc6); }
inline QColor contextText() { return QColor(0x8a, 0x56, 0x00); }
inline QColor description() { return QColor(0x5a, 0x5a, 0x5a); }

// These are the shared image sizes and small-button height, kept here so all kinds of ribbon
// buttons use the same measures.
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kSmallButtonHeight = 24;
}  // namespace ribbonpalette

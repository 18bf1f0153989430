// A window with a ribbon whose recent items mirror the recent files: the frame tells it about
// every file it adds to its recent-files list.
#pragma once

#include <QString>

class IRibbonAware {
 public:
  virtual ~IRibbonAware() = default;
  // Puts a file at the top of the ribbon's recent items.
  virtual void AddRecentItem(const QString& fileName) = 0;
};

// The listing of a local or network folder for the polling monitor: a walk of the tree that never
// follows a link to a folder below the root nor enters a pseudo file system; a link to a regular
// file counts as that file.
#pragma once

#include "watch/listingsource.h"

class TLocalListing final : public TListingSource {
 public:
  // folder ends in "/".
  explicit TLocalListing(const QByteArray& folder) : FFolder(folder) {}
  const QByteArray& folder() const override { return FFolder; }
  bool list(bool recursive, const TFileFilter* filter, TListingVisitor& visitor) override;

 private:
  QByteArray FFolder;
};

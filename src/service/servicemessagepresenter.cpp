/*
 * Turns every message into a diagnostic log line and answers 0.
 */
#include "service/servicemessagepresenter.h"

int TServiceMessagePresenter::show(TMessageKind kind, const QString& text) {
  writeMessageToLog(kind, text);
  return 0;
}

#include "engine/commandcomposer.h"

QStringList splitCommandWords(const QString&) { return {}; }
TEnvironment TEnvironment::current() { return {}; }
bool TEnvironment::lookup(const QByteArray&, QByteArray*) const { return false; }
TEnvironment TEnvironment::with(const QList<QPair<QByteArray, QByteArray>>&) const { return *this; }
QByteArray expandEnvironment(const QByteArray& text, const TEnvironment&) { return text; }
QByteArray expandPlaceholders(const QByteArray& text, const TFileValues*, const TEnvironment&,
                              const QList<QPair<QByteArray, QByteArray>>&) {
  return text;
}
TFileValues TFileValues::of(const QByteArray& f) { return TFileValues{f, {}, {}, {}, {}}; }
std::vector<TComposedRun> TCommandComposer::compose(const TCompositionInput&, const QByteArrayList&,
                                                    const TEnvironment&, const TCommandLimits&) {
  return {};
}
QByteArray TCommandComposer::expandedCommand(const QString& c, const TEnvironment&) const {
  return c.toUtf8();
}
void TCommandComposer::Launch(TRunHost&, const QString&, const QByteArrayList&) {}
TRun* TCommandComposer::runNoFileCommand(TRunHost&, const QString&) { return nullptr; }
TEnvironment TCommandComposer::childEnvironment() const { return {}; }
QByteArray createListFile(const QByteArray&) { return {}; }
void writeListFile(const QByteArray&, const QByteArrayList&, QByteArrayList*) {}

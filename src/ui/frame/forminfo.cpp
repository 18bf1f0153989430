#include "ui/frame/forminfo.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "base/appfolders.h"
#include "base/exception.h"
#include "logging/logger.h"
#include "ui/common/delayedmessages.h"

const TPropTable& TFormInfoData::propertyTable() {
  using namespace proptable;
  using D = TFormInfoData;
  static const TPropTable table{
      boolean<D>("WindowsState", &D::WindowsState, &D::setWindowsState),
      integer<D>("Height", &D::Height, &D::setHeight),
      integer<D>("Width", &D::Width, &D::setWidth),
      integer<D>("Top", &D::Top, &D::setTop),
      integer<D>("Left", &D::Left, &D::setLeft),
  };
  return table;
}

TFormInfoData::TFormInfoData() : TSerializableObject(&propertyTable()) { AfterConstruction(); }

const TPropTable& TFormInfos::propertyTable() {
  static const TPropTable table{
      proptable::object("Forms", TPropKind::StringList, QStringLiteral("TStringList"))};
  return table;
}

TFormInfos::TFormInfos() : TSerializableObject(&propertyTable()) { AfterConstruction(); }

TFormInfoData* TFormInfos::find(const QString& name) const {
  TStringList* forms = Forms();
  for (int i = 0; forms && i < forms->Count(); ++i)
    if (forms->Strings(i) == name)
      if (auto* data = dynamic_cast<TFormInfoData*>(forms->Objects(i))) return data;
  return nullptr;
}

TFormInfoData* TFormInfos::findOrAdd(const QString& name) {
  if (TFormInfoData* data = find(name)) return data;
  if (!Forms()) FindProp(QStringLiteral("Forms"))->ObjectValue = std::make_unique<TStringList>();
  auto data = std::make_unique<TFormInfoData>();
  TFormInfoData* raw = data.get();
  Forms()->Add(name, std::move(data));
  return raw;
}

bool TFormInfos::removeEmptyNames() {
  TStringList* forms = Forms();
  if (!forms) return false;
  bool any = false;
  for (int i = 0; i < forms->Count(); ++i) any = any || forms->Strings(i).isEmpty();
  if (!any) return false;
  auto kept = std::make_unique<TStringList>();
  for (int i = 0; i < forms->Count(); ++i) {
    if (forms->Strings(i).isEmpty()) continue;
    std::unique_ptr<TObject> copy;
    if (auto* so = dynamic_cast<TSerializableObject*>(forms->Objects(i))) copy = so->Clone();
    kept->Add(forms->Strings(i), std::move(copy));
  }
  FindProp(QStringLiteral("Forms"))->ObjectValue = std::move(kept);
  return true;
}

namespace {
// Puts a window's frame, title bar included, at a place once the window is shown: a stored
// position, or the middle of the screen's available area. Qt places a window's content unless
// the frame's position is asked of the window itself, which a resize before the window manager
// has framed the window undoes: the frame's position is asked for when the window is shown and
// again after every resize until the window is on the screen. A centring counts the frame in once
// its size is known, when the window is first on the screen.
class TFramePlacement final : public QObject {
 public:
  // framePos: where the frame goes; none: the middle of the available area.
  TFramePlacement(QWidget* window, std::optional<QPoint> framePos)
      : QObject(window), FWindow(window), FFramePos(framePos) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == FWindow && e->type() == QEvent::Show && !FHandle) {
      FHandle = FWindow->windowHandle();
      if (FHandle) FHandle->installEventFilter(this);
      FTarget = FFramePos.value_or(centred());
      place();
    } else if (watched == FWindow && e->type() == QEvent::Resize && FHandle && !FHandle->isExposed()) {
      if (!FFramePos) FTarget = centred();
      place();
    } else if (watched == FHandle && e->type() == QEvent::Expose && FHandle->isExposed() && !FFrameWait) {
      // On the screen: a centring now counts the frame in. The window manager may tell the
      // frame's size a little after the window first shows (a busy machine), so a centring looks
      // for it for a short while.
      if (FFramePos || (FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
        finish();
      } else {
        FFrameWait = new QTimer(this);
        FFrameWait->setInterval(50);
        connect(FFrameWait, &QTimer::timeout, this, [this] { centreInFrame(); });
        FFrameWait->start();
        centreInFrame();
      }
    }
    return false;
  }

 private:
  QPoint centred() const {
    const QScreen* screen = FWindow->screen() ? FWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen) return FWindow->frameGeometry().topLeft();
    const QRect area = screen->availableGeometry();
    // The frame as the window system has it now (none before the window is on the screen).
    const QMargins margins = FHandle ? FHandle->frameMargins() : QMargins();
    const QSize frame = FWindow->size().grownBy(margins);
    // A window larger than the area keeps its title bar in the area's top left corner.
    return {area.left() + qMax(0, (area.width() - frame.width()) / 2),
            area.top() + qMax(0, (area.height() - frame.height()) / 2)};
  }
  void place() {
    FWindow->move(FTarget);
    if (FHandle) FHandle->setFramePosition(FTarget);
  }
  // Centres the framed window once its frame is known; without a frame after two seconds (a
  // window manager that draws none) the window stays where it is.
  void centreInFrame() {
    if (!FHandle) return finish();
    const QMargins frame = FHandle->frameMargins();
    if (frame.isNull() && ++FFrameLooks < 40) return;
    const QPoint now = FHandle->geometry().topLeft() - QPoint(frame.left(), frame.top());
    if (now != centred()) {
      FTarget = centred();
      place();
    }
    finish();
  }
  void finish() {
    if (FFrameWait) FFrameWait->stop();
    if (FHandle) FHandle->removeEventFilter(this);
    FWindow->removeEventFilter(this);
    deleteLater();
  }

  QWidget* FWindow;
  QPointer<QWindow> FHandle;
  std::optional<QPoint> FFramePos;
  QPoint FTarget;
  QTimer* FFrameWait = nullptr;
  int FFrameLooks = 0;
};
}  // namespace

void TFormInfo::defaultValues() {
  if (Company.isEmpty()) Company = QStringLiteral("Carvoth");
  if (AppName.isEmpty()) AppName = QFileInfo(ModuleFileName()).completeBaseName();
  if (FormName.isEmpty()) FormName = FForm->objectName();
}

QString TFormInfo::fileName() {
  defaultValues();
  return TSerializableObject::GetRegistryFileName(
      Company + QLatin1Char('/') + AppName + QStringLiteral("/FormInfos.xml"), frftUser);
}

std::unique_ptr<TFormInfos> TFormInfo::open(bool* read) {
  *read = false;
  const QString name = fileName();
  const QString older = name.left(name.size() - 4) + QStringLiteral(".dat");
  if (QFileInfo::exists(older)) {
    if (!QFileInfo::exists(name)) QFile::copy(older, name);
    QFile::remove(older);
  }
  auto infos = std::make_unique<TFormInfos>();
  if (!QFileInfo::exists(name)) return infos;
  try {
    infos->LoadFromFile(name);
    *read = true;
    return infos;
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error loading forminfo from file registry %1. Assuming corrupt and deleting.")
                 .arg(name),
             &e);
  }
  const QFileInfo info(name);
  const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
  const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  QString backup;
  for (int n = 0;; ++n) {
    backup = stem + QStringLiteral("_Backup_") + QString::number(n) + ext;
    if (!QFileInfo::exists(backup)) break;
  }
  if (QFile::rename(name, backup))
    logWarning(QStringLiteral("renamed crashed forminfo from \"%1\" to \"%2\"").arg(name, backup));
  else
    logError(QStringLiteral("Cannot rename file registry from %1 to %2: ").arg(name, backup));
  if (QFileInfo::exists(name)) {
    QFile file(name);
    if (file.remove())
      logWarning(QStringLiteral("deleted crashed file registry \"%1\"").arg(name));
    else
      logError(QStringLiteral("Cannot delete file registry %1: ").arg(name) + file.errorString());
  }
  return std::make_unique<TFormInfos>();
}

void TFormInfo::Load() {
  try {
    bool read = false;
    std::unique_ptr<TFormInfos> infos = open(&read);
    const QString key = FormName.toLower();
    TFormInfoData* data = nullptr;
    if (read) {
      const bool removed = infos->removeEmptyNames();
      data = infos->find(key);
      if (data && removed) infos->SaveToFile(fileName());
    }
    const bool firstTime = !data;
    if (!data) {
      // No entry yet (there is no older store to import on this platform): record the window as
      // it is now.
      data = infos->findOrAdd(key);
      data->setWindowsState(!(FForm->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)));
      data->setLeft(FForm->x());
      data->setTop(FForm->y());
      data->setWidth(FForm->width());
      data->setHeight(FForm->height());
      infos->SaveToFile(fileName());
    }

    int left = FForm->x(), top = FForm->y(), width = FForm->width(), height = FForm->height();
    if (recordSize) {
      width = data->Width();
      height = data->Height();
    }
    if (recordPosition) {
      left = data->Left();
      top = data->Top();
    }
    // The rectangle is that of the window's last normal state also when it was not in it: a
    // window that reopens maximised goes back to it when restored.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    std::optional<QPoint> framePos;
    if (width > 0 && height > 0 && top + height <= area.height() && left + width <= area.width()) {
      if (recordSize) FForm->resize(width, height);
      // A title bar above or left of the screen's usable area is moved back into it.
      const QRect usable = screen ? screen->availableGeometry() : QRect();
      if (recordPosition) framePos = QPoint(qMax(left, usable.left()), qMax(top, usable.top()));
    }
    if (framePos) FForm->move(*framePos);
    // A first start has no place of its own: the middle of the screen.
    if (recordPosition && (framePos || firstTime))
      new TFramePlacement(FForm, firstTime ? std::nullopt : framePos);
    // A window asked to start minimised ("/MINIMIZED") stays so; it restores to the stored state.
    if (data->WindowsState())
      FForm->setWindowState(FForm->windowState() & ~Qt::WindowMaximized);
    else
      FForm->setWindowState(FForm->windowState() | Qt::WindowMaximized);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error loading formInfos: "), &e);
    PushDelayedMessage(QStringLiteral("Error loading formInfos for %1.%2: %3. Error logged to file.")
                           .arg(QString::fromLatin1(FForm->metaObject()->className()), FForm->objectName(),
                                exceptionMessage(e)),
                       3000);
  }
}

void TFormInfo::Save() {
  try {
    bool read = false;
    std::unique_ptr<TFormInfos> infos = open(&read);
    TFormInfoData* data = infos->findOrAdd(FormName.toLower());
    const bool normal =
        !(FForm->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    data->setWindowsState(normal);
    if (normal) {
      data->setWidth(FForm->width());
      data->setHeight(FForm->height());
      data->setLeft(FForm->x());
      data->setTop(FForm->y());
    }
    infos->SaveToFile(fileName());
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error saving formInfos: "), &e);
  }
}

/*
 * Builds and runs the task dialog from its text fields. build places an optional icon beside the
 * large bold instruction and the content, one button per line of Buttons, and an optional footer
 * under a rule, then sizes the window. Execute runs that dialog modally while messages are queued.
 * A private QDialog subclass decides how Escape and the close box behave, and dialogUnitsToPixels
 * turns the requested width into pixels of the dialog's font.
 */
#include "ui/common/taskdialog.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "base/exception.h"
#include "ui/common/messagepresenter.h"

namespace {
// tdiNone yields a null icon, which leaves its label empty.
QIcon standardIcon(TTaskDialogIcon icon, const QStyle* style) {
  switch (icon) {
    case tdiWarning:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case tdiError:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case tdiInformation:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case tdiShield:
      return style->standardIcon(QStyle::SP_VistaShield);
    case tdiQuestion:
      return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case tdiNone:
      break;
  }
  return QIcon();
}

QLabel* iconLabel(TTaskDialogIcon icon, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(standardIcon(icon, parent->style()).pixmap(size, size));
  label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // Four pixels wider than the icon so the text beside it does not touch it.
  label->setFixedWidth(size + 4);
  return label;
}

// Escape and the close box end the dialog with 2 only when cancellation is allowed.
class TTaskDialogWindow final : public QDialog {
 public:
  TTaskDialogWindow(QWidget* parent, bool cancellable) : QDialog(parent), FCancellable(cancellable) {}

 protected:
  // When cancelling is not allowed, Escape is swallowed before QDialog can turn it into reject.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && !FCancellable) return;
    QDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!FCancellable) {
      e->ignore();
      return;
    }
    QDialog::closeEvent(e);
  }
  // Overridden so a cancel ends with kTaskDialogCancel (2) rather than QDialog's rejected code 0,
  // and does nothing when cancelling is not allowed.
  void reject() override {
    if (FCancellable) done(kTaskDialogCancel);
  }

 private:
  bool FCancellable;
};
}  // namespace

int dialogUnitsToPixels(int units, const QWidget& widget) {
  // The average character width as dialog base units are measured: the width of the 52 letters
  // divided by 52, rounded up.
  const QFontMetrics fm(widget.font());
  const int letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Example: letters 338 pixels wide give (338 + 51) / 52 = 7 as the base width; 220 units then
  // give (220 * 7 + 3) / 4 = 385 pixels.
  const int baseX = (letters + 51) / 52;
  return (units * baseX + 3) / 4;
}

std::unique_ptr<QDialog> TTaskDialog::build(int defaultButton, unsigned flags, TTaskDialogIcon icon,
                                            TTaskDialogIcon footerIcon, int width, QWidget* parent) const {
  // The window takes the cancel flag at construction; the buttons below check tdfUseCommandLinks.
  auto dialog = std::make_unique<TTaskDialogWindow>(parent, (flags & tdfAllowDialogCancellation) != 0);
  dialog->setWindowTitle(Title);
  dialog->setObjectName(QStringLiteral("TaskDialog"));
  auto* outer = new QVBoxLayout(dialog.get());
  outer->setSizeConstraint(QLayout::SetMinimumSize);

  auto* top = new QHBoxLayout;
  if (icon != tdiNone) top->addWidget(iconLabel(icon, 32, dialog.get()));
  auto* texts = new QVBoxLayout;
  auto* inst = new QLabel(displayText(Inst), dialog.get());
  inst->setObjectName(QStringLiteral("Inst"));
  inst->setWordWrap(true);
  QFont big = inst->font();
  big.setPointSizeF(big.pointSizeF() * 1.25);
  big.setBold(true);
  inst->setFont(big);
  texts->addWidget(inst);
  if (!Content.isEmpty()) {
    auto* content = new QLabel(displayText(Content), dialog.get());
    content->setWordWrap(true);
    texts->addWidget(content);
  }
  top->addLayout(texts, 1);
  outer->addLayout(top);
  outer->addSpacing(6);

  // Lines split on carriage returns with empty ones dropped, so a trailing CR adds no button.
  const QStringList lines = Buttons.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
  QList<QAbstractButton*> buttons;
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i];
    // The separator is the two characters backslash and n, not a line feed; the note starts right
    // after them.
    const qsizetype sep = line.indexOf(QLatin1String("\\n"));
    const QString caption = sep < 0 ? line : line.left(sep);
    const QString note = sep < 0 ? QString() : line.mid(sep + 2);
    QAbstractButton* b = nullptr;
    if (flags & tdfUseCommandLinks) {
      b = new QCommandLinkButton(caption, note, dialog.get());
    } else {
      // A plain push button has no note line, so the note follows the caption after a dash.
      auto* push =
          new QPushButton(note.isEmpty() ? caption : caption + QStringLiteral(" - ") + note, dialog.get());
      b = push;
    }
    b->setObjectName(QStringLiteral("TaskButton%1").arg(kTaskDialogFirstButton + i));
    const int id = kTaskDialogFirstButton + i;
    // The lambda holds the dialog pointer, which the button outlives only as its child, and the
    // identifier, so a click ends exec with 100, 101 and so on.
    QObject::connect(b, &QAbstractButton::clicked, dialog.get(), [d = dialog.get(), id] { d->done(id); });
    outer->addWidget(b);
    buttons << b;
  }
  // defaultButton 0, or any value below 100, picks the first button; 101 picks the second; an
  // identifier past the last button leaves none default.
  const int defaultIndex =
      defaultButton >= kTaskDialogFirstButton ? defaultButton - kTaskDialogFirstButton : 0;
  if (defaultIndex >= 0 && defaultIndex < buttons.size()) {
    // QCommandLinkButton derives from QPushButton, so command links also become the default
    // button.
    if (auto* push = qobject_cast<QPushButton*>(buttons[defaultIndex])) push->setDefault(true);
    buttons[defaultIndex]->setFocus();
  }

  if (!Footer.isEmpty()) {
    auto* line = new QFrame(dialog.get());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addSpacing(4);
    outer->addWidget(line);
    auto* foot = new QHBoxLayout;
    if (footerIcon != tdiNone) foot->addWidget(iconLabel(footerIcon, 16, dialog.get()));
    auto* footer = new QLabel(displayText(Footer), dialog.get());
    footer->setObjectName(QStringLiteral("Footer"));
    footer->setWordWrap(true);
    foot->addWidget(footer, 1);
    outer->addLayout(foot);
  }

  // 220 dialog units when no width is given; this is only a floor, the contents may widen it.
  const int minimum = dialogUnitsToPixels(width > 0 ? width : 220, *dialog);
  dialog->setMinimumWidth(minimum);
  // Word-wrapped labels and command links report their height for the width they get: lay the
  // dialog out at its width so that every line of every note is counted.
  dialog->adjustSize();
  // The width is the larger of the minimum and the laid-out hint; the height comes from
  // heightForWidth at that width when the layout gives one, else from the size hint.
  const int w = qMax(minimum, dialog->sizeHint().width());
  dialog->resize(w, dialog->heightForWidth(w) > 0 ? dialog->heightForWidth(w) : dialog->sizeHint().height());
  return dialog;
}

int TTaskDialog::Execute(unsigned commonButtons, int defaultButton, unsigned flags, TTaskDialogIcon icon,
                         TTaskDialogIcon footerIcon, int /*defaultRadio*/, int width, QWidget* parent,
                         bool /*nonNative*/, bool /*emulateClassic*/) {
  // Any common button is rejected with an exception before anything is built.
  if (commonButtons != 0)
    throw TException(QStringLiteral("PROGRAMMING ERROR: task dialogs put their choices in Buttons"));
  std::unique_ptr<QDialog> dialog = build(defaultButton, flags, icon, footerIcon, width, parent);
  // Declared after build so only the modal run is covered: messages raised while exec runs are
  // queued, and the depth is restored when Execute returns.
  TQueuedMessages queued;
  return dialog->exec();
}

int TTaskDialog::ExecuteStandard(TTaskDialogIcon icon, int width, QWidget* parent) {
  // Passes defaultButton 0, cancellation with command links and an information footer icon, and
  // messageParent when no parent is given.
  return Execute(0, 0, tdfAllowDialogCancellation | tdfUseCommandLinks, icon, tdiInformation, 100, width,
                 parent ? parent : messageParent(), false, false);
}

// One button of the ribbon, linked to the window's action of its command's name. A linked button
// runs the action and shows its caption (the markup's label when the action has none), its
// enabled, checked and visible states and its status text; the tool tip comes from the markup
// (title and description), else from the action. Without an action the button is hidden.
//
// Buttons never take the keyboard focus: Cut, Copy and Paste act on the control that has it.
// They are drawn by the ribbon itself, as large buttons (image over a label of up to two lines),
// small ones (image beside the label), quick access ones (image only) and application-menu items
// (image, label and the command's description).
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>

#include "ui/ribbon/ribbonmarkup.h"

class QAction;

enum TRibbonButtonKind { rbkLarge, rbkSmall, rbkQuickAccess, rbkMenuItem };

class TRibbonButton final : public QAbstractButton {
  Q_OBJECT
 public:
  TRibbonButton(const TRibbonCommand& command, TRibbonButtonKind kind, QWidget* parent = nullptr);
  ~TRibbonButton() override;

  const TRibbonCommand& command() const { return FCommand; }
  QString commandName() const { return QLatin1String(FCommand.Name); }
  TRibbonButtonKind kind() const { return FKind; }
  QAction* action() const { return FAction; }
  bool linked() const { return FAction != nullptr; }
  // Links the button to action (null: unlinks it, and the button is hidden).
  void link(QAction* action);
  // The label as shown, in one line, without mnemonic marks.
  QString label() const { return FLabel; }
  // The label's lines as a large button shows them.
  const QStringList& lines() const { return FLines; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The label of a text with its mnemonic marks removed ("E&xit" -> "Exit", "&&" -> "&").
  static QString stripMnemonic(const QString& text);

 signals:
  // The button was shown or hidden because of its action.
  void presenceChanged();
  // The button ran its action.
  void executed();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void nextCheckState() override {}
  bool event(QEvent* e) override;

 private:
  void sync();
  void run();
  QIcon image() const;
  QString description() const;

  const TRibbonCommand& FCommand;
  TRibbonButtonKind FKind;
  QPointer<QAction> FAction;
  QMetaObject::Connection FChanged;
  QMetaObject::Connection FDestroyed;
  QString FLabel;
  QStringList FLines;
};

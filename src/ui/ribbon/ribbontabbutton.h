// The buttons of the ribbon's tab row: a tab (checked while its page shows), a tab of a
// contextual tab group (marked with the group's colour), and the application button that opens
// the application menu. A double click on a tab minimises or restores the ribbon.
#pragma once

#include <QAbstractButton>

class TRibbonTabButton final : public QAbstractButton {
  Q_OBJECT
 public:
  enum TStyle { tsTab, tsContextTab, tsApplication };
  TRibbonTabButton(const QString& text, TStyle style, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  TStyle FStyle;
};

// The "Need Help?" side panel at the right edge of the main window: a picture, the heading and a
// prompt that compose a support e-mail with the settings attached, the links "Open Help File" and
// "Online Support", and a close button. It only tells what was clicked; the window runs the help
// commands.
#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

class TNeedHelpPanel final : public QFrame {
  Q_OBJECT
 public:
  explicit TNeedHelpPanel(QWidget* parent = nullptr);

  QLabel* imgSupport = nullptr;
  QLabel* lblNeedHelp = nullptr;
  QLabel* lblPrompt = nullptr;
  QLabel* lnkOpenHelpFile = nullptr;
  QLabel* lnkOnlineSupport = nullptr;
  QToolButton* btnClose = nullptr;

 signals:
  // The picture, the heading or the prompt.
  void supportMailClicked();
  void helpFileClicked();
  void onlineSupportClicked();
  void closeClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

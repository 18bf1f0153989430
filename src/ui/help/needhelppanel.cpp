/*
 * Builds the "Need Help?" frame: a close button, a picture, a heading and a prompt, which together
 * form one click area for the support mail, plus two links for the help file and online support.
 * The panel only emits signals, and its owner decides what each one does. Clicks on the three
 * labels reach it through its own event filter, since plain labels emit no click signal.
 */
#include "ui/help/needhelppanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "engine/messagefunctions.h"

namespace {
QLabel* link(const char* name, const QString& text, QWidget* parent) {
  // The "#" href only gives linkActivated something to fire on. The text is HTML-escaped, so an
  // "&" in it shows as written.
  auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent);
  label->setObjectName(QString::fromLatin1(name));
  // Lets the link be followed with the keyboard as well as the mouse.
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  return label;
}
}  // namespace

TNeedHelpPanel::TNeedHelpPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("NeedHelpPanel"));
  setFrameShape(QFrame::StyledPanel);

  btnClose = new QToolButton(this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  btnClose->setToolTip(QStringLiteral("Close Help and Chat Panel"));
  btnClose->setAutoRaise(true);
  connect(btnClose, &QToolButton::clicked, this, &TNeedHelpPanel::closeClicked);

  imgSupport = new QLabel(this);
  imgSupport->setObjectName(QStringLiteral("imgSupport"));
  imgSupport->setPixmap(QIcon(InstallFolder() + QStringLiteral("needhelp.svg")).pixmap(64, 64));
  imgSupport->setAlignment(Qt::AlignHCenter);
  lblNeedHelp = new QLabel(QStringLiteral("Need Help?"), this);
  lblNeedHelp->setObjectName(QStringLiteral("lblNeedHelp"));
  QFont bold = lblNeedHelp->font();
  bold.setBold(true);
  // For example, a 9-point font becomes 11.25 points.
  bold.setPointSizeF(bold.pointSizeF() * 1.25);
  lblNeedHelp->setFont(bold);
  lblNeedHelp->setAlignment(Qt::AlignHCenter);
  lblPrompt = new QLabel(
      formatMessage(
          QStringLiteral("Click here to email your questions and %s settings directly to Carvoth Support"),
          {programDisplayName()}),
      this);
  lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  lblPrompt->setWordWrap(true);
  lblPrompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The hand cursor shows the labels can be clicked, and the filter routes their events to
  // eventFilter.
  for (QLabel* clickable : {imgSupport, lblNeedHelp, lblPrompt}) {
    clickable->setCursor(Qt::PointingHandCursor);
    clickable->installEventFilter(this);
  }

  lnkOpenHelpFile = link("lnkOpenHelpFile", QStringLiteral("Open Help File"), this);
  lnkOnlineSupport = link("lnkOnlineSupport", QStringLiteral("Online Support"), this);
  connect(lnkOpenHelpFile, &QLabel::linkActivated, this, &TNeedHelpPanel::helpFileClicked);
  connect(lnkOnlineSupport, &QLabel::linkActivated, this, &TNeedHelpPanel::onlineSupportClicked);

  auto* top = new QHBoxLayout;
  top->addStretch(1);
  top->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 8);
  layout->addLayout(top);
  layout->addWidget(imgSupport);
  layout->addWidget(lblNeedHelp);
  layout->addWidget(lblPrompt);
  layout->addSpacing(12);
  layout->addWidget(lnkOpenHelpFile);
  layout->addWidget(lnkOnlineSupport);
  layout->addStretch(1);
}

// Only a left-button release on one of the three labels counts, and it is consumed. Every other
// event goes to the base class.
bool TNeedHelpPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      (watched == imgSupport || watched == lblNeedHelp || watched == lblPrompt)) {
    emit supportMailClicked();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

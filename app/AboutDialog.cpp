/*
 * Builds the About dialog: the program icon at 48 by 48 pixels beside the version text and the
 * rights, with an OK button that accepts the dialog and closes it.
 */
#include "app/AboutDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppIcons.h"

CAboutDialog::CAboutDialog(QWidget* parent) : CScreenFitted<QDialog>(parent) {
  setObjectName(QStringLiteral("100"));
  setWindowTitle(QStringLiteral("バージョン情報"));
  auto* icon = new QLabel(this);
  icon->setPixmap(LoadAppIcon(IDI_PROGRAM).pixmap(48, 48));
  auto* text = new QLabel(QString::fromUtf8(kVersionText), this);
  auto* rights = new QLabel(QStringLiteral("Copyright (C) KESTOVAN\nAll rights reserved."), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* texts = new QVBoxLayout;
  texts->addWidget(text);
  texts->addWidget(rights);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // The size hint is only known once every widget sits in the layouts above, so the size is fixed
  // after they are built and the dialog cannot be resized.
  setFixedSize(sizeHint());
  // Centred over the parent, as dialogs open.
  if (parent) move(parent->geometry().center() - rect().center());
}

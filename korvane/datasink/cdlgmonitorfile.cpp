/*
 * Edits a file name the caller owns through a pointer: loadForm copies it into the line edit,
 * applyForm writes it back and signals. Until attachFileName has run, both leave everything
 * untouched.
 */
#include "datasink/cdlgmonitorfile.h"

#include "foundation/uiprompter.h"

#include <QDir>

CDlgMonitorFile::CDlgMonitorFile(QWidget* parent)
    : FormDialog(parent)
{
    setupUi(this);
    connectButtons(pb_ok, pb_apply, pb_cancel);
    connect(pb_selectfile, &QPushButton::clicked, this, &CDlgMonitorFile::selectfile);
}

void CDlgMonitorFile::attachFileName(QString* fileName)
{
    m_fileName = fileName;
}

void CDlgMonitorFile::loadForm()
{
    if (m_fileName)
        le_filename->setText(*m_fileName);
}

void CDlgMonitorFile::applyForm()
{
    if (!m_fileName)
        return;
    *m_fileName = le_filename->text();
    emit settingsChanged();
}

void CDlgMonitorFile::selectfile()
{
    const QString name =
        UiPrompter::current().openFileName(nullptr, tr("Select Log File"), QDir::homePath(), QString());
    // An empty result keeps the typed name; a chosen one reaches the monitor only through
    // applyForm.
    if (!name.isEmpty())
        le_filename->setText(name);
}

#include "datasink/cdlgmonitorfile.h"

#include "foundation/uiprompter.h"

#include <QDir>

CDlgMonitorFile::CDlgMonitorFile(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(pb_apply, &QPushButton::clicked, this, &CDlgMonitorFile::apply);
    connect(pb_ok, &QPushButton::clicked, this, &CDlgMonitorFile::ok);
    connect(pb_cancel, &QPushButton::clicked, this, &CDlgMonitorFile::cancel);
    connect(pb_selectfile, &QPushButton::clicked, this, &CDlgMonitorFile::selectfile);
}

void CDlgMonitorFile::attachFileName(QString* fileName)
{
    m_fileName = fileName;
}

void CDlgMonitorFile::loadFields()
{
    if (m_fileName)
        le_filename->setText(*m_fileName);
}

void CDlgMonitorFile::apply()
{
    if (!m_fileName)
        return;
    *m_fileName = le_filename->text();
    emit settingsChanged();
}

void CDlgMonitorFile::ok()
{
    apply();
    accept();
}

void CDlgMonitorFile::cancel()
{
    loadFields();
    reject();
}

void CDlgMonitorFile::selectfile()
{
    const QString name =
        UiPrompter::current().openFileName(nullptr, tr("Select Log File"), QDir::homePath(), QString());
    if (!name.isEmpty())
        le_filename->setText(name);
}

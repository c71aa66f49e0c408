/*
 * Moves the server settings between the form and a struct the caller owns: loadForm fills the
 * fields, applyForm writes them back and emits settingsChanged. Both return early until
 * attachSettings has supplied the struct. The password goes one way only, from its field into a
 * stored hash.
 */
#include "datasink/cdlgserver.h"

#include "datasink/monitorpassword.h"
#include "foundation/tracer.h"

CDlgServer::CDlgServer(QWidget* parent)
    : FormDialog(parent)
{
    setupUi(this);
    connectButtons(pb_ok, pb_apply, pb_cancel);
    sb_authtimeout->setRange(MonitorServerSettings::kMinAuthTimeout, MonitorServerSettings::kMaxAuthTimeout);
}

void CDlgServer::attachSettings(MonitorServerSettings* settings)
{
    m_settings = settings;
}

void CDlgServer::loadForm()
{
    if (!m_settings)
        return;
    le_host->setText(m_settings->host);
    le_port->setText(QString::number(m_settings->port));
    le_login->setText(m_settings->login);
    // Only a hash is stored, so there is no password to show; applyForm takes an empty field as
    // "keep the current one".
    le_password->clear();
    cb_auth->setChecked(m_settings->authEnabled);
    le_deny->setText(m_settings->denyList);
    le_allow->setText(m_settings->allowList);
    cb_order->setCurrentIndex(m_settings->denyFirst ? 0 : 1);
    sb_authtimeout->setValue(m_settings->authTimeout);
}

void CDlgServer::applyForm()
{
    if (!m_settings)
        return;
    m_settings->host = le_host->text();
    m_settings->login = le_login->text();
    m_settings->denyList = le_deny->text();
    m_settings->allowList = le_allow->text();
    // Not a decimal number: 0, and the system picks a free port.
    m_settings->port = le_port->text().toInt();
    m_settings->authEnabled = cb_auth->isChecked();
    m_settings->denyFirst = cb_order->currentIndex() == 0;
    m_settings->authTimeout = sb_authtimeout->value();
    if (!le_password->text().isEmpty()) {
        QString error;
        const QString record = MonitorPassword::hash(le_password->text(), &error);
        // A failed hash keeps the old record, while the other settings are still applied and
        // signalled.
        if (record.isEmpty())
            Tracer::traceError(tr("Cannot store the server password: %1.").arg(error));
        else
            m_settings->passwordHash = record;
        // Cleared after a failure too, so the next Apply does not hash the same text again.
        le_password->clear();
    }
    emit settingsChanged();
}

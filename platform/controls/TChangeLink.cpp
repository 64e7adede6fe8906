/*
 * Unregisters a link from its list on destruction and forwards Change to OnChange.
 */
#include "platform/controls/TChangeLink.h"

#include "platform/controls/TCustomImageList.h"

TChangeLink::~TChangeLink()
{
    if (m_sender)
        m_sender->UnRegisterChanges(this);
}

void TChangeLink::Change()
{
    if (OnChange)
        OnChange(m_sender);
}

#pragma once

#include "platform/base/TComponent.h"

class TCustomImageList;

// A client's subscription to the changes of an image list. The list calls Change on every
// registered link, in the order of registration, whenever its images or settings change.
// A link still registered when it is destroyed leaves its list by itself.
class TChangeLink : public TObject {
public:
    TChangeLink() = default;
    ~TChangeLink() override;

    // The list this link is registered with, or null.
    TCustomImageList* Sender() const { return m_sender; }
    void SetSender(TCustomImageList* value) { m_sender = value; }

    // Calls OnChange with the list as the sender.
    virtual void Change();

    TNotifyEvent OnChange;

private:
    TCustomImageList* m_sender = nullptr;
};

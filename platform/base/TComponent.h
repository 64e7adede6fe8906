#pragma once

#include <functional>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    // Copies Source into this object. The base raises EConvertError, as no class accepts
    // a source it does not know.
    virtual void Assign(TPersistent* Source);
    virtual const char* ClassName() const { return "TPersistent"; }

protected:
    // Called by Assign when this class cannot take Source; gives Source a chance to copy itself.
    virtual void AssignTo(TPersistent* Dest);
};

enum class TOperation { opInsert, opRemove };

// A component is destroyed by its owner, most recently created first. A component that keeps a
// pointer to another one it does not own asks for FreeNotification and forgets the pointer in
// Notification(…, opRemove).
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    const char* ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return m_owner; }
    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    TComponent* Components(int index) const { return m_components.at(static_cast<std::size_t>(index)); }
    TComponent* FindComponent(const std::string& name) const;

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Destroys every owned component, the most recently inserted first.
    void DestroyComponents();

    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    bool Destroying() const { return m_destroying; }

private:
    TComponent* m_owner = nullptr;
    std::string m_name;
    int m_tag = 0;
    bool m_destroying = false;
    std::vector<TComponent*> m_components;
    std::vector<TComponent*> m_freeNotifies;
};

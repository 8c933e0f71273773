#include "platform/Classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/Text.h"

namespace dvl {

namespace {

template <typename P>
void EraseOne(std::vector<P*>& list, const P* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

template <typename P>
bool ContainsItem(const std::vector<P*>& list, const P* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

[[noreturn]] void RaiseIndex(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- TObject, TPersistent -----------------------------------------------------------------

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Drop namespaces, keep template arguments as they are.
  std::size_t end = name.find('<');
  std::size_t colon = name.rfind("::", end);
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string TObject::ClassName() const { return ClassNameOf(typeid(*this)); }

void TPersistent::Assign(const TPersistent& src) { src.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

// ---- TComponent ---------------------------------------------------------------------------

bool IsValidIdent(std::string_view name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

TComponent::TComponent(TComponent* owner) {
  if (owner == nullptr) return;
  try {
    owner->InsertComponent(this);
  } catch (...) {
    // The destructor does not run for a constructor that fails: whoever registered
    // with the new component while the owner was told must not keep a dangling link.
    Unlink();
    throw;
  }
}

TComponent::~TComponent() {
  Destroying();
  Unlink();
}

void TComponent::Unlink() noexcept {
  // Tell everyone registered with us. Both links are cut before the call, so an
  // override that does not call the base (or fails) cannot leave a dangling entry.
  // A component going away has nobody to report a failed notification to: the
  // watched references below are cleared whatever the handlers did.
  while (!FFreeNotifies.empty()) {
    TComponent* peer = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    EraseOne(peer->FFreeNotifies, this);
    try {
      peer->Notification(this, opRemove);
    } catch (...) {
    }
  }
  // Then clear the watched references to us, whatever the holders did above.
  while (!FWatchers.empty()) {
    detail::ComponentRefBase* ref = FWatchers.back();
    FWatchers.pop_back();
    ref->FTarget = nullptr;
    ref->Cleared();
  }
  DestroyComponents();
  if (FOwner != nullptr) {
    try {
      FOwner->Notification(this, opRemove);
    } catch (...) {
    }
    FOwner->Detach(this);
  }
}

void TComponent::Destroying() { FComponentState.Include(csDestroying); }

TPersistent* TComponent::GetOwner() const { return FOwner; }

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) RaiseIndex(index);
  return FComponents[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (FOwner == nullptr) return -1;
  auto it = std::find(FOwner->FComponents.begin(), FOwner->FComponents.end(), this);
  return static_cast<int>(it - FOwner->FComponents.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, name)) return c;
  return nullptr;
}

void TComponent::ValidateRename(TComponent* component, std::string_view curName,
                                std::string_view newName) const {
  if (!newName.empty() && !SameText(curName, newName)) {
    TComponent* other = FindComponent(newName);
    if (other != nullptr && other != component)
      throw EComponentError("A component named " + std::string(newName) + " already exists");
  }
}

void TComponent::SetName(std::string_view name) {
  if (name == FName) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("'" + std::string(name) + "' is not a valid component name");
  if (FOwner != nullptr) FOwner->ValidateRename(this, FName, name);
  FName = std::string(name);
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr || component->FOwner == this) return;
  ValidateRename(component, "", component->FName);
  // Room first, growing as push_back would: the push below cannot fail once the
  // component has left its previous owner.
  if (FComponents.size() == FComponents.capacity())
    FComponents.reserve(std::max<std::size_t>(4, 2 * FComponents.size()));
  if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  try {
    Notification(component, opInsert);
  } catch (...) {
    Detach(component);
    throw;
  }
}

void TComponent::Detach(TComponent* component) {
  EraseOne(FComponents, component);
  component->FOwner = nullptr;
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->FOwner != this) return;
  try {
    Notification(component, opRemove);
  } catch (...) {
    Detach(component);
    throw;
  }
  Detach(component);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    Detach(c);
    delete c;
  }
}

void TComponent::AddFreeNotify(TComponent* component) {
  if (!ContainsItem(FFreeNotifies, component)) FFreeNotifies.push_back(component);
}

void TComponent::RemoveFreeNotify(TComponent* component) { EraseOne(FFreeNotifies, component); }

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // Both lists or neither: a one-sided entry would outlive the component it names.
  const bool added = !ContainsItem(FFreeNotifies, component);
  AddFreeNotify(component);
  try {
    component->AddFreeNotify(this);
  } catch (...) {
    if (added) RemoveFreeNotify(component);
    throw;
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  RemoveFreeNotify(component);
  component->RemoveFreeNotify(this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Pass it on to the owned components, last first. This runs inside destructors, so it
  // takes no copy of the list: after each call it finds its place again by the child it
  // just told, because a handler may free or move components.
  std::size_t i = FComponents.size();
  while (i > 0) {
    TComponent* child = FComponents[--i];
    child->Notification(component, operation);
    if (i < FComponents.size() && FComponents[i] == child) continue;
    auto it = std::find(FComponents.begin(), FComponents.end(), child);
    // Gone itself: go on below where it stood (when earlier components went with it, one
    // that was told already may hear the news twice).
    i = it != FComponents.end() ? static_cast<std::size_t>(it - FComponents.begin())
                                : std::min(i, FComponents.size());
  }
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
  if (setChildren)
    for (TComponent* c : FComponents) c->SetDesigning(value, true);
}

void TComponent::BeginLoading() { FComponentState.Include(csLoading); }

void TComponent::EndLoading() {
  FComponentState.Exclude(csLoading);
  Loaded();
}

void TComponent::AddWatcher(detail::ComponentRefBase* ref) { FWatchers.push_back(ref); }

void TComponent::RemoveWatcher(detail::ComponentRefBase* ref) { EraseOne(FWatchers, ref); }

// ---- TComponentRef ------------------------------------------------------------------------

namespace detail {

ComponentRefBase::~ComponentRefBase() { Reset(nullptr); }

void ComponentRefBase::Reset(TComponent* target) {
  if (target == FTarget) return;
  // Register with the new target first: when that fails to allocate, the reference
  // still points where it did, with every link intact.
  if (target != nullptr) {
    target->AddWatcher(this);
    if (FHolder != nullptr) {
      try {
        target->FreeNotification(FHolder);
      } catch (...) {
        target->RemoveWatcher(this);
        throw;
      }
    }
  }
  // Letting go only erases entries, which cannot fail (the destructor comes here too).
  TComponent* old = FTarget;
  FTarget = target;
  if (old != nullptr) {
    old->RemoveWatcher(this);
    // Keep the holder's notification while another of its references still points there.
    bool stillWatched = std::any_of(old->FWatchers.begin(), old->FWatchers.end(),
                                    [&](ComponentRefBase* r) { return r->FHolder == FHolder; });
    if (FHolder != nullptr && !stillWatched) old->RemoveFreeNotification(FHolder);
  }
}

}  // namespace detail

// ---- TCollectionItem ----------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() {
  if (FCollection == nullptr) return;
  try {
    FCollection->RemoveItem(this);
  } catch (...) {
    // A collection hook failed: the item leaves the list all the same.
    if (FCollection != nullptr) {
      EraseOne(FCollection->FItems, this);
      FCollection = nullptr;
    }
  }
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == FCollection) return;
  if (FCollection != nullptr) FCollection->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this, collection->Count());
}

int TCollectionItem::Index() const {
  if (FCollection == nullptr) return -1;
  auto& items = FCollection->FItems;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  int cur = Index();
  if (cur < 0 || index == cur) return;
  auto& items = FCollection->FItems;
  FCollection->CheckIndex(index, static_cast<int>(items.size()));
  items.erase(items.begin() + cur);
  items.insert(items.begin() + index, this);
  Changed(true);
}

std::string TCollectionItem::DisplayName() const { return ClassName(); }

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

void TCollectionItem::Changed(bool allItems) {
  if (FCollection == nullptr || FCollection->FUpdateCount > 0) return;
  if (allItems)
    FCollection->Update(nullptr);
  else
    FCollection->Update(this);
}

// ---- TCollection --------------------------------------------------------------------------

TCollection::TCollection(TCollectionItemClass itemClass, TPersistent* owner)
    : FItemClass(std::move(itemClass)), FOwner(owner) {}

TCollection::~TCollection() {
  // Items are freed without calling the (overridable) hooks of a dying collection.
  while (!FItems.empty()) {
    TCollectionItem* item = FItems.back();
    FItems.pop_back();
    item->FCollection = nullptr;
    delete item;
  }
}

void TCollection::CheckIndex(int index, int count) const {
  if (index < 0 || index >= count) RaiseIndex(index);
}

TCollectionItem* TCollection::Items(int index) const {
  CheckIndex(index, Count());
  return FItems[static_cast<std::size_t>(index)];
}

void TCollection::InsertItem(TCollectionItem* item, int index) {
  FItems.insert(FItems.begin() + index, item);
  item->FCollection = this;
  item->FID = FNextID++;
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  Notify(item, cnExtracting);
  EraseOne(FItems, item);
  item->FCollection = nullptr;
  Changed();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > Count()) RaiseIndex(index);
  std::unique_ptr<TCollectionItem> item(FItemClass.Create());
  InsertItem(item.get(), index);
  return item.release();
}

void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  Notify(item, cnDeleting);
  delete item;  // its destructor takes it out of the list
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) delete FItems.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == id) return item;
  return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent& src) {
  auto* other = dynamic_cast<const TCollection*>(&src);
  if (other == nullptr) {
    TPersistent::Assign(src);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->FItems) Add()->Assign(*item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace dvl

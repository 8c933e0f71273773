// The component model: persistent objects that copy through Assign, components with
// ownership, names and free notification, watched references between components,
// and collections of items.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/Exceptions.h"

namespace dvl {

class TClassInfo;  // published properties of a class (platform/Rtti.h)

// A small set of an unscoped enumeration with at most 64 members; member n is bit n,
// so ToBits() is the value the host stores for the set.
template <typename E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet holds enumeration members");

 public:
  using ElementType = E;

  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E m : members) FBits |= Bit(m);
  }
  static constexpr TSet FromBits(std::uint64_t bits) {
    TSet s;
    s.FBits = bits;
    return s;
  }
  constexpr std::uint64_t ToBits() const { return FBits; }

  constexpr bool Contains(E m) const { return (FBits & Bit(m)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TSet& Include(E m) { FBits |= Bit(m); return *this; }
  constexpr TSet& Exclude(E m) { FBits &= ~Bit(m); return *this; }
  constexpr TSet& operator<<(E m) { return Include(m); }
  constexpr TSet& operator>>(E m) { return Exclude(m); }

  friend constexpr TSet operator+(TSet a, TSet b) { return FromBits(a.FBits | b.FBits); }
  friend constexpr TSet operator-(TSet a, TSet b) { return FromBits(a.FBits & ~b.FBits); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromBits(a.FBits & b.FBits); }
  friend constexpr bool operator==(TSet a, TSet b) { return a.FBits == b.FBits; }

 private:
  static constexpr std::uint64_t Bit(E m) { return std::uint64_t{1} << static_cast<unsigned>(m); }
  std::uint64_t FBits = 0;
};

// The root of the class tree: a virtual destructor and the class's name.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // The unqualified C++ class name of the object ("TDravolinToText"); classes may
  // override it. During destruction it names the class whose destructor runs.
  virtual std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The unqualified class name of a C++ type ("TFont" for dvl::TFont).
std::string ClassNameOf(const std::type_info& type);

// An object that can be copied into another through Assign and that has published
// properties (platform/Rtti.h).
class TPersistent : public TObject {
 public:
  // Copies src into this object. The base asks src to copy itself (AssignTo), which
  // raises EConvertError "Cannot assign a <src class> to a <this class>".
  virtual void Assign(const TPersistent& src);
  // The object that owns this one (a collection for its items, a component for its
  // collections and settings objects), or nullptr.
  virtual TPersistent* GetOwner() const { return nullptr; }

  // The published properties of the object's class (the nearest registered class).
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }

 protected:
  // Copies this object into dest; the base raises the "Cannot assign" error.
  virtual void AssignTo(TPersistent& dest) const;
};

enum TOperation : std::uint8_t { opInsert, opRemove };

enum TComponentStateFlag : std::uint8_t {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag>;

class TComponent;

namespace detail {
// The untyped part of TComponentRef: the holder, the referenced component and the
// registration with it.
class ComponentRefBase {
 public:
  ComponentRefBase(const ComponentRefBase&) = delete;
  ComponentRefBase& operator=(const ComponentRefBase&) = delete;

  TComponent* Component() const { return FTarget; }
  TComponent* Holder() const { return FHolder; }

 protected:
  explicit ComponentRefBase(TComponent* holder) : FHolder(holder) {}
  ~ComponentRefBase();
  // Unregisters from the old target and registers with the new one.
  void Reset(TComponent* target);
  // Called by the dying target after its free notifications: forget it.
  virtual void Cleared() = 0;

 private:
  friend class dvl::TComponent;
  TComponent* FHolder;
  TComponent* FTarget = nullptr;
};
}  // namespace detail

// A component: a named persistent object that may own other components (freed with
// it, in reverse order of insertion) and that tells registered components when it
// is destroyed (free notification).
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;

  // A valid identifier, or empty; unique (ignoring case) among the owner's
  // components. Raises EComponentError otherwise.
  const std::string& Name() const { return FName; }
  void SetName(std::string_view name);

  TComponent* Owner() const { return FOwner; }
  TPersistent* GetOwner() const override;

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // Raises EListError "List index out of bounds (i)".
  TComponent* Components(int index) const;
  // Position of this component in its owner's list, -1 without an owner.
  int ComponentIndex() const;
  // The owned component with that name (ignoring case), or nullptr.
  TComponent* FindComponent(std::string_view name) const;
  // Takes over a component (it leaves its previous owner).
  void InsertComponent(TComponent* component);
  // Gives up ownership without freeing the component.
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last first.
  void DestroyComponents();

  // Registers component to be told (Notification(this, opRemove)) when this
  // component is destroyed, and the other way round.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TComponentState ComponentState() const { return FComponentState; }
  // Marks the component (and the components it owns) as being designed.
  void SetDesigning(bool value, bool setChildren = true);
  // Sets csDestroying; the destructor does it too, derived destructors may do it first.
  void Destroying();
  // Brackets reading settings into the component (csLoading); EndLoading calls Loaded.
  void BeginLoading();
  void EndLoading();

  std::intptr_t Tag() const { return FTag; }
  void SetTag(std::intptr_t value) { FTag = value; }

  // The component is told about components inserted into or removed from its owner
  // and about the destruction of components it registered with. The base forgets
  // a removed component's free notification and passes the call on to the owned
  // components. Compare identities only: a dying component is no longer its derived
  // class.
  virtual void Notification(TComponent* component, TOperation operation);

 protected:
  // Called when loading settings ends.
  virtual void Loaded() {}
  // Raises EComponentError when newName may not be used for component.
  virtual void ValidateRename(TComponent* component, std::string_view curName,
                              std::string_view newName) const;

 private:
  friend class detail::ComponentRefBase;
  // Cuts every link of a component that goes away: free notifications (told, and a
  // failing handler ignored), watched references, owned components, the owner.
  void Unlink() noexcept;
  void Detach(TComponent* component);
  void AddFreeNotify(TComponent* component);
  void RemoveFreeNotify(TComponent* component);
  void AddWatcher(detail::ComponentRefBase* ref);
  void RemoveWatcher(detail::ComponentRefBase* ref);

  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  std::vector<detail::ComponentRefBase*> FWatchers;
  TComponentState FComponentState;
  std::intptr_t FTag = 0;
};

// A watched pointer to another component, held by a component (or by any object
// when holder is nullptr). Setting it registers free notification between holder and
// target; when the target is destroyed the holder's Notification runs first, then the
// reference becomes nullptr, even when the holder's Notification does not clear it.
template <typename T>
class TComponentRef : public detail::ComponentRefBase {
 public:
  explicit TComponentRef(TComponent* holder) : ComponentRefBase(holder) {}

  T* Get() const { return FTyped; }
  operator T*() const { return FTyped; }
  T* operator->() const { return FTyped; }
  explicit operator bool() const { return FTyped != nullptr; }
  // Identity test that works on a dying component.
  bool Is(const TComponent* c) const { return c != nullptr && Component() == c; }

  TComponentRef& operator=(T* target) {
    Reset(target);
    FTyped = target;
    return *this;
  }

 protected:
  void Cleared() override { FTyped = nullptr; }

 private:
  T* FTyped = nullptr;
};

class TCollection;

// An element of a collection. Deleting an item removes it from its collection.
class TCollectionItem : public TPersistent {
 public:
  // With a collection the item is appended to it.
  explicit TCollectionItem(TCollection* collection = nullptr);
  ~TCollectionItem() override;

  TCollection* Collection() const { return FCollection; }
  // Moves the item to another collection (nullptr: none).
  void SetCollection(TCollection* collection);
  // Position in the collection (-1 without one); SetIndex moves the item and raises
  // EListError for an index outside the collection.
  int Index() const;
  void SetIndex(int index);
  // A number unique within the collection, never reused.
  int ID() const { return FID; }
  // The name shown for the item (editors, error messages); the class name by default.
  virtual std::string DisplayName() const;
  TPersistent* GetOwner() const override;

 protected:
  // Tells the collection that this item (or, with allItems, the whole collection)
  // changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

// The class of the items a collection makes: a factory and its published properties.
class TCollectionItemClass {
 public:
  template <typename ItemT>
  static TCollectionItemClass Of() {
    static_assert(std::is_base_of_v<TCollectionItem, ItemT>);
    return TCollectionItemClass([] { return static_cast<TCollectionItem*>(new ItemT()); },
                                &ItemT::StaticClassInfo);
  }
  TCollectionItem* Create() const { return FCreate(); }
  const TClassInfo& ClassInfo() const { return FInfo(); }

 private:
  TCollectionItemClass(std::function<TCollectionItem*()> create, const TClassInfo& (*info)())
      : FCreate(std::move(create)), FInfo(info) {}
  std::function<TCollectionItem*()> FCreate;
  const TClassInfo& (*FInfo)();
};

enum TCollectionNotification : std::uint8_t { cnAdded, cnExtracting, cnDeleting };

// An owned, ordered list of items of one item class. Items are freed with it.
class TCollection : public TPersistent {
 public:
  explicit TCollection(TCollectionItemClass itemClass, TPersistent* owner = nullptr);
  ~TCollection() override;

  const TCollectionItemClass& ItemClass() const { return FItemClass; }
  TPersistent* Owner() const { return FOwner; }
  TPersistent* GetOwner() const override { return FOwner; }

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raise EListError "List index out of bounds (i)" for a bad index.
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  // The item with that ID, or nullptr.
  TCollectionItem* FindItemID(int id) const;

  // Brackets many changes: Update(nullptr) runs once at the end of the outermost one.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // From another collection: clears this one and adds one item per source item,
  // copied through the item's Assign.
  void Assign(const TPersistent& src) override;

 protected:
  // The collection (item == nullptr) or one item changed; not called inside an
  // update bracket.
  virtual void Update(TCollectionItem* item) { (void)item; }
  // An item was added, is being taken out or is being deleted.
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {
    (void)item;
    (void)action;
  }
  // Calls Update(nullptr) unless an update bracket is open.
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item, int index);
  void RemoveItem(TCollectionItem* item);
  void CheckIndex(int index, int count) const;

  TCollectionItemClass FItemClass;
  TPersistent* FOwner;
  std::vector<TCollectionItem*> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
};

// True when name is a valid identifier: a letter or '_' followed by letters, digits, '_'.
bool IsValidIdent(std::string_view name);

}  // namespace dvl

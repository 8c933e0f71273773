/*
 * Checks ownership, removal notices, weak references, names, collections and sets from the
 * component base classes. The small subclasses record what the library calls on them, and the
 * tests compare those records with the expected order and count. Components created with an owner
 * are freed by it, so most tests delete by hand only where the deletion itself is under test.
 * Collection tests read a list of update calls, in which a null entry stands for a change to the
 * whole collection and a pointer for a change to one item.
 */
#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dvl {
namespace {

// A component that records what it is told and watches another component.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;

  // Records the sender first and asks Target whether it still points there, which shows that the
  // reference is cleared only after this call. With callBase false the base class does not hear of
  // the removal, so the test can tell whether clearing depends on the inherited call.
  void Notification(TComponent* c, TOperation op) override {
    if (op == opRemove) {
      removed.push_back(c);
      sawTargetStillSet = Target.Is(c);
    }
    if (callBase) TComponent::Notification(c, op);
  }

  // The reference is given this component as its holder, and that is how the end of the target
  // reaches Notification above.
  TComponentRef<TComponent> Target{this};
  std::vector<TComponent*> removed;
  bool sawTargetStillSet = false;
  bool callBase = true;
};

// Records its own destruction into a shared log.
class TLogged : public TComponent {
 public:
  TLogged(TComponent* owner, std::string id, std::vector<std::string>& log)
      : TComponent(owner), FId(std::move(id)), FLog(log) {}
  // The id is logged from the destructor body, before the base destructor frees the components
  // this one owns. A parent therefore appears in the log ahead of its children.
  ~TLogged() override { FLog.push_back(FId); }

 private:
  std::string FId;
  // Held by reference, so the log has to be declared before the owner whose destruction writes to
  // it.
  std::vector<std::string>& FLog;
};

TEST(ComponentRef, ClearedWhenTargetDies) {
  // The holder's override may or may not pass the call on; the reference is cleared
  // either way, after the holder was told with the reference still set.
  for (bool callBase : {true, false}) {
    TWatcher holder;
    holder.callBase = callBase;
    // The target has no owner, so the only link between it and the holder is the one made by
    // assigning Target.
    auto* target = new TComponent;
    holder.Target = target;
    EXPECT_EQ(holder.Target.Get(), target);
    delete target;
    EXPECT_EQ(holder.Target.Get(), nullptr) << "callBase=" << callBase;
    ASSERT_EQ(holder.removed.size(), 1u);
    EXPECT_EQ(holder.removed[0], target);
    EXPECT_TRUE(holder.sawTargetStillSet);
  }
}

// Covers both ways a link can end early: pointing the reference elsewhere, and destroying the
// holder before the target.
TEST(ComponentRef, ReassignAndHolderDeathUnregister) {
  auto a = std::make_unique<TComponent>();
  auto b = std::make_unique<TComponent>();
  {
    TWatcher holder;
    holder.Target = a.get();
    holder.Target = b.get();
    a.reset();  // no longer watched: the holder hears nothing
    EXPECT_TRUE(holder.removed.empty());
    EXPECT_EQ(holder.Target.Get(), b.get());
  }
  b.reset();  // the holder died first; b must not touch it
  SUCCEED();
}

// Two references in one holder share a single notification link to the target. Clearing one must
// not cut the link while the other needs it, and the end of the target must still be reported
// once, not twice.
TEST(ComponentRef, TwoReferencesToOneTarget) {
  class TTwo : public TComponent {
   public:
    TComponentRef<TComponent> A{this}, B{this};
    int removes = 0;
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove) ++removes;
      TComponent::Notification(c, op);
    }
  } holder;
  auto* target = new TComponent;
  holder.A = target;
  holder.B = target;
  holder.A = nullptr;  // B still needs the notification link
  delete target;
  EXPECT_EQ(holder.B.Get(), nullptr);
  EXPECT_EQ(holder.removes, 1);
}

// With a null holder there is no component to notify, yet the reference must still become empty
// when its target dies.
TEST(ComponentRef, WithoutHolder) {
  TComponentRef<TComponent> ref(nullptr);
  auto* target = new TComponent;
  ref = target;
  delete target;
  EXPECT_FALSE(ref);
}

// Owned components go last to first: third, then second, which frees its own grandchild after its
// destructor body has run, then first.
TEST(Component, OwnerFreesOwnedInReverseOrder) {
  std::vector<std::string> log;
  {
    TComponent owner;
    new TLogged(&owner, "first", log);
    auto* second = new TLogged(&owner, "second", log);
    new TLogged(second, "grandchild", log);
    new TLogged(&owner, "third", log);
    EXPECT_EQ(owner.ComponentCount(), 3);
    EXPECT_EQ(owner.Components(1), second);
    EXPECT_EQ(second->ComponentIndex(), 1);
  }
  // Each destructor body runs before the components it owns are freed.
  EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "grandchild", "first"}));
}

// Deleting an owned component directly takes it out of the owner's list, so the owner does not
// free it a second time. The remaining sibling hears of it although it holds no reference to it.
TEST(Component, DeletingOwnedLeavesOwnerAndNotifiesSiblings) {
  TComponent owner;
  auto* sibling = new TWatcher(&owner);
  auto* child = new TComponent(&owner);
  delete child;
  EXPECT_EQ(owner.ComponentCount(), 1);
  ASSERT_EQ(sibling->removed.size(), 1u);
  EXPECT_EQ(sibling->removed[0], child);
  // One component is left, so index 0 is the last valid one.
  EXPECT_THROW(owner.Components(1), EListError);
}

TEST(Component, EveryChildIsToldOnceWhileAHandlerFreesOthers) {
  // Children log who heard of whose end; c frees a (not told yet) and d (told already).
  using TLog = std::vector<std::pair<TComponent*, TComponent*>>;
  class TTold : public TComponent {
   public:
    TTold(TComponent* owner, TLog& log) : TComponent(owner), FLog(log) {}
    std::function<void()> OnRemove;
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove) {
        FLog.emplace_back(this, c);
        // The handler is moved out before it runs. Deleting a and d inside it sends further
        // removals to this same component, and those nested calls must find OnRemove empty instead
        // of deleting again.
        if (OnRemove) std::exchange(OnRemove, nullptr)();
      }
      TComponent::Notification(c, op);
    }

   private:
    TLog& FLog;
  };
  TLog log;
  TComponent owner;
  auto* a = new TTold(&owner, log);
  auto* b = new TTold(&owner, log);
  auto* c = new TTold(&owner, log);
  auto* d = new TTold(&owner, log);
  auto* x = new TComponent(&owner);
  // Removal is reported from the last child to the first, so when c is told of x, d has already
  // heard and a has not.
  c->OnRemove = [&] {
    delete a;
    delete d;
  };
  delete x;
  std::vector<TComponent*> toldOfX;
  for (const auto& [listener, gone] : log)
    if (gone == x) toldOfX.push_back(listener);
  // The log also holds the removals of a and d, so only entries about x are kept. The list reads
  // d, c, b: a was freed before its turn, and b must be neither skipped nor told twice when the
  // list shrinks around it.
  EXPECT_EQ(toldOfX, (std::vector<TComponent*>{d, c, b}));
  EXPECT_EQ(owner.ComponentCount(), 2);
}

TEST(Component, FailingHandlersLeaveNoDanglingLink) {
  class TRefusing : public TComponent {
   public:
    bool Refuse = true;
    void Notification(TComponent* c, TOperation op) override {
      // The base class does its part first, so the exception comes from a handler that has already
      // passed the call on.
      TComponent::Notification(c, op);
      if (Refuse) throw EComponentError("refused");
    }
  };
  // An owner that fails while told about a new component: the component is not made
  // and not left in the owner's list.
  TRefusing owner;
  EXPECT_THROW(new TComponent(&owner), EComponentError);
  EXPECT_EQ(owner.ComponentCount(), 0);
  // A holder that fails while told about its target's end: the target still goes, and
  // the reference is cleared.
  class THolder : public TRefusing {
   public:
    TComponentRef<TComponent> Target{this};
  } holder;
  auto* target = new TComponent;
  holder.Target = target;
  // The exception thrown by the holder must not escape from this delete, or the test would end
  // here.
  delete target;
  EXPECT_EQ(holder.Target.Get(), nullptr);
}

// Names are unique within one owner without regard to case. The rule applies both when an owned
// component is renamed and when a named one is inserted.
TEST(Component, NamesAreValidatedAndUniqueIgnoringCase) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Grid1");
  EXPECT_EQ(owner.FindComponent("GRID1"), a);
  EXPECT_EQ(owner.FindComponent("Other"), nullptr);
  EXPECT_THROW(b->SetName("grid1"), EComponentError);
  a->SetName("GRID1");  // renaming itself with another case is fine
  for (const char* bad : {"1abc", "a b", "a.b", "é"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  // An empty name is accepted and takes a component out of the uniqueness check's reach: several
  // components may be unnamed, as a and b were at the start.
  b->SetName("");
  EXPECT_EQ(b->Name(), "");

  // Inserting a component whose name is taken is refused as well.
  TComponent loose;
  loose.SetName("Grid1");
  EXPECT_THROW(owner.InsertComponent(&loose), EComponentError);
}

// The message names the run-time classes of both objects, source first, without the namespace.
TEST(Component, ClassNameAndDefaultAssign) {
  TWatcher w;
  TComponent c;
  EXPECT_EQ(w.ClassName(), "TWatcher");
  try {
    c.Assign(w);
    FAIL() << "expected EConvertError";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TWatcher to a TComponent");
  }
}

// ---- Collections ---------------------------------------------------------------------------

class TItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string Value;
  // Copies the value only from another TItem and reports the change. Any other source goes to the
  // base class.
  void Assign(const TPersistent& src) override {
    if (auto* o = dynamic_cast<const TItem*>(&src)) {
      Value = o->Value;
      Changed(false);
      return;
    }
    TCollectionItem::Assign(src);
  }
  void Touch() { Changed(false); }
};

class TItems : public TCollection {
 public:
  TItems() : TCollection(TCollectionItemClass::Of<TItem>()) {}
  TItem* At(int i) const { return static_cast<TItem*>(Items(i)); }
  // The value is set after Add has returned, and setting it reports nothing by itself. Tests that
  // count updates clear the list after filling the collection.
  TItem* AddItem(std::string v) {
    auto* it = static_cast<TItem*>(Add());
    it->Value = std::move(v);
    return it;
  }
  std::vector<TCollectionItem*> updates;

 protected:
  void Update(TCollectionItem* item) override { updates.push_back(item); }
};

std::vector<std::string> Values(const TItems& c) {
  std::vector<std::string> v;
  for (int i = 0; i < c.Count(); ++i) v.push_back(c.At(i)->Value);
  return v;
}

TEST(Collection, AddInsertDeleteIndex) {
  TItems c;
  c.AddItem("a");
  c.AddItem("c");
  auto* b = static_cast<TItem*>(c.Insert(1));
  b->Value = "b";
  EXPECT_EQ(Values(c), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(b->Collection(), &c);
  EXPECT_EQ(c.FindItemID(b->ID()), b);
  EXPECT_EQ(c.FindItemID(99), nullptr);

  // SetIndex moves an item within the existing positions. With three items the highest index is 2,
  // so 3 is refused.
  b->SetIndex(2);
  EXPECT_EQ(Values(c), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_THROW(b->SetIndex(3), EListError);

  // The ID has to be read before Delete, which frees the item.
  int deletedId = c.At(0)->ID();
  c.Delete(0);
  EXPECT_EQ(Values(c), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(c.FindItemID(deletedId), nullptr);
  // IDs are never reused.
  EXPECT_GT(c.AddItem("d")->ID(), b->ID());

  delete c.At(0);  // an item freed directly leaves its collection
  EXPECT_EQ(Values(c), (std::vector<std::string>{"b", "d"}));
}

TEST(Collection, IndexErrors) {
  TItems c;
  c.AddItem("a");
  for (int bad : {-1, 1, 5}) {
    try {
      c.Items(bad);
      FAIL() << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
    EXPECT_THROW(c.Delete(bad), EListError);
  }
  // Insert also accepts the index just past the end. With one item that is 1, so 2 is the first
  // index refused.
  EXPECT_THROW(c.Insert(2), EListError);
  EXPECT_EQ(c.Count(), 1);
}

TEST(Collection, AssignCopiesItemsThroughTheirAssign) {
  TItems src, dst;
  src.AddItem("x");
  src.AddItem("y");
  dst.AddItem("old");
  dst.updates.clear();
  dst.Assign(src);
  EXPECT_EQ(Values(dst), (std::vector<std::string>{"x", "y"}));
  EXPECT_NE(dst.At(0), src.At(0));
  // One update at the end of the bracket, nothing in between.
  EXPECT_EQ(dst.updates, (std::vector<TCollectionItem*>{nullptr}));

  // A source of the wrong kind must be refused before the old items are cleared, so x and y are
  // still there afterwards.
  TComponent notACollection;
  EXPECT_THROW(dst.Assign(notACollection), EConvertError);
  EXPECT_EQ(Values(dst), (std::vector<std::string>{"x", "y"}));
}

TEST(Collection, UpdateBracket) {
  TItems c;
  TItem* a = c.AddItem("a");
  c.updates.clear();
  a->Touch();
  EXPECT_EQ(c.updates, (std::vector<TCollectionItem*>{a}));

  c.updates.clear();
  // The bracket is opened twice, so the three changes inside stay silent until the second
  // EndUpdate, which reports them as one null entry. Delete(0) frees a, so the pointer must not be
  // used after it.
  c.BeginUpdate();
  c.BeginUpdate();
  c.AddItem("b");
  a->Touch();
  c.Delete(0);
  c.EndUpdate();
  EXPECT_TRUE(c.updates.empty()) << "inner EndUpdate must not update";
  c.EndUpdate();
  EXPECT_EQ(c.updates, (std::vector<TCollectionItem*>{nullptr}));
  EXPECT_EQ(Values(c), (std::vector<std::string>{"b"}));
}

// The item itself moves and is not copied: the pointer stays valid and its owner becomes the new
// collection.
TEST(Collection, ItemsMoveBetweenCollections) {
  TItems a, b;
  TItem* x = a.AddItem("x");
  x->SetCollection(&b);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(b.At(0), x);
  EXPECT_EQ(x->GetOwner(), &b);
}

TEST(Set, Operations) {
  enum TColour : std::uint8_t { red, green, blue };
  TSet<TColour> s{red, blue};
  // Each element takes the bit of its ordinal: red is 1, green 2 and blue 4, so red with blue
  // gives 5. After the next change the set is green and blue, or 6; taking blue away leaves 2, and
  // the intersection with blue and red leaves 4.
  EXPECT_EQ(s.ToBits(), 5u);
  EXPECT_TRUE(s.Contains(blue));
  EXPECT_FALSE(s.Contains(green));
  s << green >> red;
  EXPECT_EQ(s, (TSet<TColour>{green, blue}));
  EXPECT_EQ((s - TSet<TColour>{blue}).ToBits(), 2u);
  EXPECT_EQ((s * TSet<TColour>{blue, red}).ToBits(), 4u);
  EXPECT_TRUE(TSet<TColour>().Empty());
}

}  // namespace
}  // namespace dvl

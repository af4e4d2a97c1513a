// Nodes of the XML tree: linking, deep copies and freeing whole subtrees without recursion.
#include "daxxmlnodedata_p.h"

namespace {

// Links, copies and frees the nodes of a tree through raw parent, sibling and child pointers. Both
// walks over whole subtrees, copying and freeing, climb by the parent pointers instead of
// recursing. Nodes enter a child list through append or insert and leave it through remove or
// freeDescendants, which keep firstChild, lastChild and count in step. A node belongs to the tree
// it is linked into, so a given node is copied before it is added.
DaxXMLNodeData* shallowCopy(const DaxXMLNodeData* node)
{
    auto* copy = new DaxXMLNodeData(node->name);
    copy->data = node->data;
    copy->props = node->props;
    return copy;
}

// The child must be unlinked, with a null next pointer, as that field is not set here.
void append(DaxXMLNodeData* parent, DaxXMLNodeData* child)
{
    child->parent = parent;
    child->prev = parent->lastChild;
    if (parent->lastChild)
        parent->lastChild->next = child;
    else
        parent->firstChild = child;
    parent->lastChild = child;
    ++parent->count;
}

// Frees every node below top, deepest first, leaving top without children.
void freeDescendants(DaxXMLNodeData* top)
{
    DaxXMLNodeData* node = top->firstChild;
    while (node) {
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        DaxXMLNodeData* parent = node->parent;
        // Taking the node off the front of the list makes its parent look like a leaf once the
        // last child has gone, so the parent is freed in turn.
        parent->firstChild = node->next;
        delete node;
        // Goes on with the next sibling, else climbs to the parent, and stops at top, which is not
        // freed.
        node = parent->firstChild ? parent->firstChild : (parent == top ? nullptr : parent);
        if (node == parent) {
            parent->lastChild = nullptr;
            parent->count = 0;
        }
    }
    top->firstChild = nullptr;
    top->lastChild = nullptr;
    top->count = 0;
}

} // namespace

DaxXMLNodeData* DaxXMLNodeData::copy() const
{
    DaxXMLNodeData* top = shallowCopy(this);
    const DaxXMLNodeData* source = firstChild;
    DaxXMLNodeData* target = top; // the copy of source's parent
    while (source) {
        DaxXMLNodeData* made = shallowCopy(source);
        append(target, made);
        if (source->firstChild) {
            source = source->firstChild;
            target = made;
            continue;
        }
        // No sibling left: climb in both trees together, so that target stays the copy of source's
        // parent.
        while (!source->next) {
            source = source->parent;
            target = target->parent;
            // Stop before looking at this node's own sibling, which is not part of the copy.
            if (source == this)
                return top;
        }
        source = source->next;
    }
    return top;
}

DaxXMLNodeData* DaxXMLNodeData::findChild(int i) const
{
    if (i < 0)
        return nullptr;
    DaxXMLNodeData* child = firstChild;
    for (; child && i > 0; --i)
        child = child->next;
    return child;
}

DaxXMLNodeData* DaxXMLNodeData::findChild(const QString& childName, int n) const
{
    if (n < 0)
        return nullptr;
    for (DaxXMLNodeData* child = firstChild; child; child = child->next) {
        // n counts down on a name match alone. With children a, b, a the call for "a" and n = 1
        // returns the third child.
        if (child->name == childName && n-- == 0)
            return child;
    }
    return nullptr;
}

DaxXMLNodeData* DaxXMLNodeData::addChild(const QString& childName, int index)
{
    auto* child = new DaxXMLNodeData(childName);
    insert(child, index);
    return child;
}

DaxXMLNodeData* DaxXMLNodeData::addChild(const DaxXMLNodeData* node, int index)
{
    // The copy is complete before it is linked, so node may even be this node or one of its
    // ancestors.
    DaxXMLNodeData* child = node->copy();
    insert(child, index);
    return child;
}

// Takes over an unlinked child. A negative index or one past the end appends. With three children,
// index 1 puts the new node between the first two, while index 5 finds no predecessor and appends.
void DaxXMLNodeData::insert(DaxXMLNodeData* child, int index)
{
    DaxXMLNodeData* after = nullptr;
    if (index > 0)
        after = findChild(index - 1);
    if (index < 0 || (index > 0 && (!after || after == lastChild))) {
        append(this, child);
        return;
    }
    // At the front (index 0) or after an inner child.
    DaxXMLNodeData* before = after ? after->next : firstChild;
    child->parent = this;
    child->prev = after;
    child->next = before;
    if (after)
        after->next = child;
    else
        firstChild = child;
    if (before)
        before->prev = child;
    else
        lastChild = child;
    ++count;
}

void DaxXMLNodeData::remove()
{
    // The subtree goes first, since the destructor does not delete children.
    freeDescendants(this);
    if (parent) {
        if (parent->firstChild == this)
            parent->firstChild = next;
        if (parent->lastChild == this)
            parent->lastChild = prev;
        --parent->count;
    }
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    // The object is gone after this, so nothing may touch its fields.
    delete this;
}

void DaxXMLNodeData::removeChildren()
{
    freeDescendants(this);
}

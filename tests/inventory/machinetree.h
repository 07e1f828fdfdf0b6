#pragma once
// Finding nodes of a machine tree by their captions, as the tests of the tree and of its drags name them.
#include "inventory/machinetreeframe.h"

#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

namespace machinetree {

/// The node at "Provider/Domain/Machine" (or a leading part of it) in the frame's tree; null when a caption is
/// not there.
inline QTreeWidgetItem* Node(const TEnumTreeListDataFrame& frame, const QString& path) {
    QTreeWidgetItem* node = frame.tlMachineList->invisibleRootItem();
    for (const QString& caption : path.split(u'/')) {
        QTreeWidgetItem* child = nullptr;
        if (!TEnumTreeListDataFrame::FindChildNode(node, caption, child))
            return nullptr;
        node = child;
    }
    return node;
}

/// The captions of a node's children, in order (none for null).
inline QStringList Children(const QTreeWidgetItem* node) {
    QStringList captions;
    for (int i = 0; node && i < node->childCount(); ++i)
        captions.append(node->child(i)->text(0));
    return captions;
}

} // namespace machinetree

/*
 * Finds a text by scanning the vector from the front, so contains, built on value, is false for a
 * text stored with a null box.
 */
#include "gui/check_box_map.h"

void CheckBoxMap::insert(const QString& text, QCheckBox* box) {
    for (auto& entry : entries_) {
        if (entry.first == text) {
            entry.second = box;
            return;
        }
    }
    entries_.append(qMakePair(text, box));
}

QCheckBox* CheckBoxMap::value(const QString& text) const {
    for (const auto& entry : entries_) {
        if (entry.first == text)
            return entry.second;
    }
    return nullptr;
}

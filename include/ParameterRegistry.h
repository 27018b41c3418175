// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PARAMETER_REGISTRY_H
#define ORVANTA_PARAMETER_REGISTRY_H

#include <memory>
#include <mutex>
#include <vector>

#include "ParameterRecord.h"

namespace orvanta {

// The process-wide table of parameter records, one slot per plugin instance
// ever constructed. Slots are never removed, so an instance's index stays
// valid and the next instance gets the next index; a destroyed instance's
// record is released, leaving an empty slot. Records live on the heap, so
// growing the table never moves a record that another thread is using, and
// the lock guards only the table itself.
class ParameterRegistry
{
public:
    // Appends a new, unbuilt record and returns its index.
    int append();

    // The record at index, or null for a released or unknown slot.
    ParameterRecord *record(int index);

    // Releases the record at index; the slot stays.
    void release(int index);

    // Number of slots, released ones included.
    int size();

    ~ParameterRegistry();

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ParameterRecord>> m_slots;
};

} // namespace orvanta

#endif

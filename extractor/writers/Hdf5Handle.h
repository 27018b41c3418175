// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_HDF5_HANDLE_H
#define ORVANTA_HDF5_HANDLE_H

#include <hdf5.h>

namespace orvanta::extract {

// An HDF5 handle closed with its own function at the end of its scope.
class Hdf5Handle
{
public:
    Hdf5Handle(hid_t handle, herr_t (*close)(hid_t)) : m_id(handle), m_closer(close) {}
    ~Hdf5Handle()
    {
        if (m_id >= 0) m_closer(m_id);
    }
    Hdf5Handle(const Hdf5Handle &) = delete;
    Hdf5Handle &operator=(const Hdf5Handle &) = delete;
    operator hid_t() const { return m_id; }
    bool ok() const { return m_id >= 0; }

private:
    hid_t m_id;
    herr_t (*m_closer)(hid_t);
};

} // namespace orvanta::extract

#endif

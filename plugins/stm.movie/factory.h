// Creates movie engines for stream type 100 and claims descriptors naming a ".mov" file.
#pragma once

#include "daxstreamfactory.h"

namespace stm_movie {

class Factory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId& type, QObject* parent) override;
    bool canProvide(const DaxId& type) const override;
    DaxId descHint(const QVariant& desc) const override;
};

// Installs one factory in the framework; always true.
bool init();

} // namespace stm_movie

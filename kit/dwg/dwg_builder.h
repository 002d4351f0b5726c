// Adds layers and entities to a DWG model, keeping the tables' entry lists and the block
// records' entity lists up to date.
#pragma once

#include "kit/dwg/dwg_model.h"

#include <map>
#include <string>

namespace kit::dwg {

class DrawingBuilder {
public:
    explicit DrawingBuilder(Drawing& drawing);

    // The layer of that name, made with the colour index when it does not exist yet.
    Handle layer(const std::string& name, std::int16_t color);
    // Adds an entity (its handle and owner are set here) to a block record, model space by
    // default; returns its handle.
    Handle add(Object entity, Handle block_record = 0);

private:
    Drawing& d_;
    Handle next_;
    std::map<Handle, std::size_t> index_;
    std::map<std::string, Handle> layers_;
};

}  // namespace kit::dwg

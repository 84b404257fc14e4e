#pragma once
#include "platform/Platform.h"

namespace salvor {

/// The process environment.
class PosixEnvironment : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
};

}  // namespace salvor

#pragma once
// Every host-layer test starts from a freshly initialised layer, inside a
// fresh temporary folder that is its current directory, so that DOS names
// are plain relative names as the stub uses them.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "support/test_support.h"

namespace sfxtest {

class HostLayerTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTempDir();
        previous_ = fs::current_path();
        fs::current_path(dir_);
        initialiseWith(nullptr);
    }

    void TearDown() override {
        host::resetHandles();
        fs::current_path(previous_);
    }

    // Starts the layer over as the stub's main does, with the given setting of
    // SFXSTUB_FREE_PARAGRAPHS (null: not set).
    static void initialiseWith(const char* freeParagraphs) {
        const char* argv[] = {"sfxstub", nullptr};
        host::initialise(1, argv, freeParagraphs);
    }

    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    fs::path previous_;
};

}  // namespace sfxtest

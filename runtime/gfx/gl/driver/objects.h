// OpenGL objects that are deleted with their owner, on the thread of their context.
#pragma once

#include <utility>

#include "gfx/gl/driver/api.h"

namespace ks::gfx::gl {

// Holds one name and passes it to destroy when it ends; a zero name means that nothing is owned.
// The deleter is a template argument, so it takes no room in the object.
template <class Name, void (*destroy)(Name)>
class Owned {
public:
    Owned() = default;
    explicit Owned(Name name) : name_(name) {}
    Owned(Owned&& other) noexcept : name_(std::exchange(other.name_, {})) {}
    // Taking the argument by value leaves the old name in it after the swap, to be deleted when
    // the argument goes. Only moves reach this, as the move constructor rules out copying.
    Owned& operator=(Owned other) noexcept {
        std::swap(name_, other.name_);
        return *this;
    }
    ~Owned() {
        if (name_)
            destroy(name_);
    }

    // Lends the name to OpenGL calls; ownership stays here.
    operator Name() const { return name_; }

private:
    Name name_{};
};

// The entry point is bound by reference, so a pointer that is filled at run time can serve as a
// template argument and is read at each deletion.
template <auto& delete_names>
void delete_one(GLuint name) {
    delete_names(1, &name);
}

template <auto& delete_name, class Name>
void delete_by(Name name) {
    delete_name(name);
}

using Buffer = Owned<GLuint, delete_one<glDeleteBuffers>>;
using Texture = Owned<GLuint, delete_one<glDeleteTextures>>;
using Sampler = Owned<GLuint, delete_one<glDeleteSamplers>>;
using Framebuffer = Owned<GLuint, delete_one<glDeleteFramebuffers>>;
using Query = Owned<GLuint, delete_one<glDeleteQueries>>;
using Pipeline = Owned<GLuint, delete_one<glDeleteProgramPipelines>>;
using AssemblyProgram = Owned<GLuint, delete_one<glDeleteProgramsARB>>;
using Shader = Owned<GLuint, delete_by<glDeleteShader>>;
using Program = Owned<GLuint, delete_by<glDeleteProgram>>;
using Fence = Owned<GLsync, delete_by<glDeleteSync>>;
using ResidentHandle = Owned<GLuint64, delete_by<glMakeTextureHandleNonResidentARB>>;

// As in make<Texture>(glCreateTextures, GL_TEXTURE_2D).
template <class Object>
Object make(auto create_names, auto... arguments) {
    // If the call makes nothing, the name stays 0 and the object returned owns nothing.
    GLuint name = 0;
    create_names(arguments..., 1, &name);
    return Object(name);
}

}  // namespace ks::gfx::gl

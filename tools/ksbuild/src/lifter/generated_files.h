// The texts of the files that a lift writes.
#pragma once

#include <map>
#include <span>
#include <string>

#include "lifter/emitter.h"

namespace ks::lifter::eh {

// Landing pad -> the function that resumes there.
using ResumeMap = std::map<Address, Address>;

// A pad that lies in several functions goes to the lowest of them.
ResumeMap resume_map_of(std::vector<ResumePair> pairs);

// A file of lifted functions.
std::string chunk_text(std::span<const std::string> functions);

// funcs.h: the prototypes with which every chunk compiles by itself.
std::string funcs_header(const LiftPlan& plan, std::span<const Address> functions,
                         const ResumeMap& resumes);

// table.c: from a guest address to its function, and from a landing pad to its resumable body.
std::string table_source(std::span<const Address> functions, const ResumeMap& resumes);

// fps_sites.txt: the counter sites of a census.
std::string site_list(const LiftPlan& plan, std::span<const Address> functions);

// imports.c: the dynamic symbols.
std::string write_dyn_syms(const Image& image);

}  // namespace ks::lifter::eh

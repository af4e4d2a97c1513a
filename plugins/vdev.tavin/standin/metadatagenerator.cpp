/*
 * The bodies are empty: device and frame arguments are neither read nor changed, and no signal is
 * emitted.
 */
#include "metadatagenerator.h"

MetadataGenerator::MetadataGenerator() = default;

MetadataGenerator::~MetadataGenerator() = default;

void MetadataGenerator::Initialize(const TavinDevice*) { }

void MetadataGenerator::ParseAncillaryPackets(const TavinDevice*, DaxFrame&) { }

void MetadataGenerator::WriteLTC(const TavinDevice*, const DaxFrame&) { }

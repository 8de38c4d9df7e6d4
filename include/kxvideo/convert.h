/* KXVideo: conversion pipeline and codec pass-through. */
#ifndef KXVIDEO_CONVERT_H
#define KXVIDEO_CONVERT_H

#include "kxvideo/types.h"

#endif /* KXVIDEO_CONVERT_H */

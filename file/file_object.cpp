/*
 * Expands the class macro for VRBFileObject; its header defines the rest.
 */
#include "file/file_object.h"

VRB_IMPLEMENT_CLASS(VRBFileObject);

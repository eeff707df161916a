#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: camera_info
short_description: List the conference cameras of a host with their firmware versions
version_added: "1.3.0"
description:
  - Runs C(camflash --json info) on the managed host and returns every video capture device it
    lists with its stable id, node, name, serial number, USB vendor and product id (which name
    the camera's model) and the four firmware versions the camera reports (USB controller,
    camera, AF, MCU).
  - The cameras are also returned as the fact C(camflash_cameras).
  - Reads only; it behaves the same in check mode.
  - Fails with a message that says so when C(camflash) is missing or older than the collection.
author:
  - CamFlashAgent developers (!UNKNOWN)
requirements:
  - camflash of the same version as this collection or newer, on the managed host
options:
  executable:
    description:
      - The camflash program to run, a path or a name looked up on the C(PATH).
      - Default is C(camflash) on the C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    description: Reads the cameras in check mode as well; nothing is written.
  diff_mode:
    support: none
    description: Nothing is changed, so there is nothing to compare.
  facts:
    support: full
    description: Sets C(camflash_cameras).
notes:
  - A camera that answers none of the requests (no extension unit, or another program holds it)
    is listed with its C(error); it does not fail the task.
  - To simulate cameras, set C(CAMFLASH_BACKEND=sim) and C(CAMFLASH_SIM) in the task's
    C(environment).
seealso:
  - module: camflash.cameras.camera_firmware
"""

EXAMPLES = r"""
- name: Read the cameras of every room
  camflash.cameras.camera_info:
  register: room

- name: Show the USB controller version of each camera
  ansible.builtin.debug:
    msg: "{{ item.id }} {{ item.versions.usb }}"
  loop: "{{ room.cameras }}"

- name: Show the cameras of one model
  ansible.builtin.debug:
    msg: >-
      {{ room.cameras | selectattr('vendor_id', 'equalto', '1209')
         | selectattr('product_id', 'equalto', '0001') | map(attribute='id') | list }}

- name: Use a camflash that is not on the PATH
  camflash.cameras.camera_info:
    executable: /opt/camflash/bin/camflash
"""

RETURN = r"""
cameras:
  description: Every video capture device camflash lists, in its order.
  returned: always
  type: list
  elements: dict
  contains:
    index:
      description: The position camflash lists it at (from 0).
      type: int
      sample: 0
    id:
      description: The camera's stable id (where it is plugged in); null when camflash does not report one.
      type: str
      sample: pci-0000:00:14.0-usb-0:3.2
    node:
      description: The device node.
      type: str
      sample: /dev/video0
    name:
      description: The name the device is listed under.
      type: str
      sample: Conference Camera
    serial:
      description: The USB serial number; present only when the camera reports one.
      type: str
      returned: when the camera reports a serial number
      sample: SN0001
    vendor_id:
      description: The USB vendor id, four lower-case hex digits; null when camflash cannot tell.
      type: str
      sample: "1209"
    product_id:
      description: The USB product id, four lower-case hex digits; null when camflash cannot tell.
      type: str
      sample: "0001"
    versions:
      description: The four versions without the leading V; C(-) where the camera did not say.
      type: dict
      sample: {"usb": "2.0.15", "camera": "1.0.3", "af": "1.0.1", "mcu": "1.0.2"}
    status:
      description: The camera's status byte; -1 when it was not read.
      type: int
      sample: 0
    uvc_name:
      description: The UVC name stored in the camera; null when not read.
      type: str
      sample: Conference Camera
    uac_name:
      description: The UAC name stored in the camera; null when not read.
      type: str
      sample: Conference Camera Audio
    error:
      description: Why the camera could not be read; present only then.
      type: str
      returned: when the camera answered no request or could not be opened
      sample: no answer to any request
camflash_version:
  description: The version of the camflash that was run.
  returned: always
  type: str
  sample: 1.3.0
ansible_facts:
  description: Facts set by the module.
  returned: always
  type: dict
  contains:
    camflash_cameras:
      description: The same list as C(cameras).
      type: list
      elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.camflash.cameras.plugins.module_utils.camflash import (
    EXIT_FAILED,
    EXIT_NO_DEVICE,
    EXIT_OK,
    Camflash,
    camera_identity,
    versions_of,
)


def describe(entry):
    camera = camera_identity(entry)
    # camflash leaves both out when it cannot tell them: null here, like an unknown id.
    camera["vendor_id"] = entry.get("vendorId")
    camera["product_id"] = entry.get("productId")
    camera["versions"] = versions_of(entry)
    status = entry.get("status")
    camera["status"] = status if isinstance(status, int) else -1
    camera["uvc_name"] = entry.get("uvcName")
    camera["uac_name"] = entry.get("uacName")
    if entry.get("error"):
        camera["error"] = entry["error"]
    return camera


def main():
    module = AnsibleModule(
        argument_spec=dict(executable=dict(type="path")),
        supports_check_mode=True,
    )
    camflash = Camflash(module)
    version = camflash.require_version()
    rc, doc, err = camflash.run(["info"])
    # Exit 1 and 4 name the cameras that did not answer or open; the listing still holds them.
    if doc is None or not isinstance(doc.get("devices"), list) or rc not in (EXIT_OK, EXIT_FAILED, EXIT_NO_DEVICE):
        camflash.fail_with(rc, doc, err, "camflash info")
    cameras = [describe(entry) for entry in doc["devices"]]
    result = dict(
        changed=False,
        cameras=cameras,
        camflash_version=version,
        ansible_facts=dict(camflash_cameras=cameras),
    )
    if not cameras:
        result["msg"] = "no camera found"
    module.exit_json(**result)


if __name__ == "__main__":
    main()

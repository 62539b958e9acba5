# Cuts the astronaut out of tests/data/astronaut_320x240.png for the person
# segmentation quality tool: grabCut seeded by a hand-drawn outline, two
# corrections for light backdrop the cut kept, holes filled, a slight blur.
# Writes tests/data/astronaut_alpha_320x240.png; check it by eye.
import cv2, numpy as np
a = cv2.imread('tests/data/astronaut_320x240.png')
pts = np.array([(57, 80),(60, 55),(75, 30),(100, 17),(130, 14),(160, 17),(185, 28),(200, 45),(206, 70),(203, 95),(192, 112),(180, 122),(175, 140),(185, 155),(200, 175),(210, 205),(215, 240),(5, 240),(15, 200),(35, 172),(60, 155),(80, 145),(75, 125),(62, 110)],np.int32)
out = np.zeros(a.shape[:2],np.uint8); cv2.fillPoly(out,[pts],255)
k=np.ones((15,15),np.uint8)
mask = np.full(a.shape[:2], cv2.GC_BGD, np.uint8)
mask[cv2.dilate(out,k)>0]=cv2.GC_PR_BGD
mask[out>0]=cv2.GC_PR_FGD
mask[cv2.erode(out,k)>0]=cv2.GC_FGD
cv2.fillPoly(mask,[np.array([(170,146),(200,146),(212,214),(206,214)],np.int32),np.array([(78,30),(96,26),(92,34),(84,44)],np.int32)],int(cv2.GC_BGD))
bg=np.zeros((1,65),np.float64); fg=np.zeros((1,65),np.float64)
cv2.grabCut(a,mask,None,bg,fg,8,cv2.GC_INIT_WITH_MASK)
fgm=((mask==cv2.GC_FGD)|(mask==cv2.GC_PR_FGD)).astype(np.uint8)*255
hsv=cv2.cvtColor(a,cv2.COLOR_BGR2HSV)
reg=np.zeros_like(fgm); cv2.fillPoly(reg,[np.array([(150,140),(200,140),(212,216),(185,216)],np.int32)],1)
fgm[(reg>0)&(hsv[:,:,2]>150)&(hsv[:,:,1]<60)]=0
fgm=cv2.morphologyEx(fgm,cv2.MORPH_OPEN,np.ones((3,3),np.uint8))
# keep the largest component, fill holes
n,lab,st,_=cv2.connectedComponentsWithStats(fgm)
big=1+np.argmax(st[1:,cv2.CC_STAT_AREA]); fgm=(lab==big).astype(np.uint8)*255
cs,_=cv2.findContours(fgm,cv2.RETR_EXTERNAL,cv2.CHAIN_APPROX_NONE); fgm[:]=0; cv2.drawContours(fgm,cs,-1,255,-1)
alpha=cv2.GaussianBlur(fgm,(3,3),0.8)
cv2.imwrite('tests/data/astronaut_alpha_320x240.png',alpha)
vis=a.copy(); vis[alpha<128]=(vis[alpha<128]*0.3+np.array([0,200,0])*0.7).astype(np.uint8)
cv2.imwrite('/tmp/astronaut_cut_check.png',cv2.resize(vis,(640,480),interpolation=cv2.INTER_NEAREST))
print((alpha>127).mean(), ((alpha>127)&(out>0)).sum()/((alpha>127)|(out>0)).sum())
